#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUtf8StringView>

#include <memory>
#include <string>
#include <vector>

/// The names of the nodes of history trees, in UTF-8, each stored once. The trees of one run share
/// an arena, so that a path that both sides have keeps one copy of its name.
///
/// A name is known by a number, which stays valid, and so does the text, while the arena lives.
class NameArena
{
public:
    /// No name of a location is longer than this, in UTF-8.
    static constexpr qsizetype maxNameSize = 0xFFFF;

    NameArena() = default;
    Q_DISABLE_COPY_MOVE(NameArena)

    /// The name of the empty root, which every arena has.
    static constexpr quint32 emptyName = 0;

    /// Stores a name that is at most maxNameSize bytes long.
    quint32 add(QUtf8StringView name);
    /// As add(), but returns the number of an equal name that was stored by intern() before.
    quint32 intern(QUtf8StringView name);
    /// Makes room for intern() to hold about `count` names in all without growing its index.
    void reserveForInterning(qsizetype count);
    /// Frees what intern() needs, once no more names are to be shared.
    void stopInterning();

    QUtf8StringView name(quint32 id) const;

private:
    static constexpr int chunkBits = 20;
    static constexpr qsizetype chunkSize = qsizetype(1) << chunkBits;

    /// Rehashes the index into `size` slots, a power of two.
    void growIndex(size_t size);
    static size_t hash(QUtf8StringView name);

    std::vector<std::unique_ptr<char[]>> m_chunks;
    qsizetype m_used = chunkSize; ///< In the last chunk.
    /// The names that intern() has stored, by their hash: each slot holds its id + 1, or 0.
    std::vector<quint32> m_index;
    qsizetype m_indexed = 0;
};

// A name is kept as UTF-8, but for a surrogate without its pair, which takes three bytes as a
// character of its own would. So any name of a history file comes back as it was.

/// Orders two names as their UTF-16 code units do, which is how listings and history files are
/// sorted.
int compareNames(QUtf8StringView left, QUtf8StringView right);

void toUtf8(QStringView name, std::string &out);
QString fromUtf8(QUtf8StringView name);
void appendUtf8(QString &text, QUtf8StringView name);
