#pragma once

#include <QObject>

class QCheckBox;
class QComboBox;
class QSpinBox;

/// Reads and fills the versioning widgets of one side, which the wizard and the edit screen name
/// alike. A limit of 0 is no limit.
class VersioningControls : public QObject
{
    Q_OBJECT

public:
    /// `side` ends the widgets' names: "Master" for the Source, or "Target".
    VersioningControls(const QWidget *form, const QString &side);

    /// Switches the versioning of this side on and off.
    QCheckBox *box() const { return m_box; }
    /// Holds the widgets of the limits.
    QWidget *frame() const { return m_frame; }

    bool isOn() const;
    int maxVersions() const;
    int maxAgeDays() const;
    /// Shows the values exactly, so that reading them back never tightens a limit.
    void show(bool on, int maxVersions, int maxAgeDays);

signals:
    void changed();

private:
    /// A number that counts only while its box is ticked.
    struct Limit
    {
        QCheckBox *box;
        QSpinBox *number;

        int value() const;
        void show(int value) const;
    };

    QCheckBox *m_box;
    QWidget *m_frame;
    Limit m_versions;
    Limit m_age;
    QComboBox *m_ageUnit;
};
