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
    /// The widgets of one side.
    struct Widgets
    {
        QCheckBox *box;
        QWidget *frame;
        QCheckBox *versionsBox;
        QSpinBox *versions;
        QCheckBox *ageBox;
        QSpinBox *age;
        QComboBox *ageUnit;
    };

    /// The Source's widgets of a form, whose names end in "Master".
    template<typename Form>
    static Widgets sourceOf(const Form &ui)
    {
        return {ui.checkBoxVersioningMaster,  ui.widgetVersioningMaster,
                ui.checkBoxMaxVersionsMaster, ui.spinBoxMaxVersionsMaster,
                ui.checkBoxAgeVersionsMaster, ui.spinBoxAgeVersionsMaster,
                ui.comboBoxAgeVersionsMaster};
    }
    /// The Target's widgets of a form, whose names end in "Target".
    template<typename Form>
    static Widgets targetOf(const Form &ui)
    {
        return {ui.checkBoxVersioningTarget,  ui.widgetVersioningTarget,
                ui.checkBoxMaxVersionsTarget, ui.spinBoxMaxVersionsTarget,
                ui.checkBoxAgeVersionsTarget, ui.spinBoxAgeVersionsTarget,
                ui.comboBoxAgeVersionsTarget};
    }

    explicit VersioningControls(const Widgets &widgets);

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
