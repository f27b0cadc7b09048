#include "setup/VersioningControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include <algorithm>
#include <array>

namespace {

struct AgeUnit
{
    const char *name;
    int days;
};

constexpr std::array<AgeUnit, 4> ageUnits{
    {{"Days", 1}, {"Weeks", 7}, {"Months", 30}, {"Years", 365}}};
constexpr int usualMaximum = 99;
constexpr int suggestedLimit = 30;

int largestExactUnit(int days)
{
    int unit = int(ageUnits.size()) - 1;
    while (days % ageUnits[unit].days != 0)
        --unit;
    return unit;
}

} // namespace

int VersioningControls::Limit::value() const
{
    return box->isChecked() ? number->value() : 0;
}

void VersioningControls::Limit::show(int value) const
{
    box->setChecked(value > 0);
    number->setMaximum(std::max(value, usualMaximum));
    number->setValue(value > 0 ? value : suggestedLimit);
}

VersioningControls::VersioningControls(const Widgets &widgets)
    : m_box(widgets.box)
    , m_frame(widgets.frame)
    , m_versions{widgets.versionsBox, widgets.versions}
    , m_age{widgets.ageBox, widgets.age}
    , m_ageUnit(widgets.ageUnit)
{
    for (const AgeUnit &unit : ageUnits)
        m_ageUnit->addItem(unit.name, unit.days);

    for (const QCheckBox *box : {m_box, m_versions.box, m_age.box})
        connect(box, &QCheckBox::toggled, this, &VersioningControls::changed);
    for (const QSpinBox *number : {m_versions.number, m_age.number})
        connect(number, &QSpinBox::valueChanged, this, &VersioningControls::changed);
    connect(m_ageUnit, &QComboBox::currentIndexChanged, this, &VersioningControls::changed);
}

bool VersioningControls::isOn() const
{
    return m_box->isChecked();
}

int VersioningControls::maxVersions() const
{
    return m_versions.value();
}

int VersioningControls::maxAgeDays() const
{
    const qint64 days = qint64(m_age.value()) * m_ageUnit->currentData().toInt();
    return int(std::min<qint64>(days, std::numeric_limits<int>::max()));
}

void VersioningControls::show(bool on, int maxVersions, int maxAgeDays)
{
    m_box->setChecked(on);
    m_versions.show(maxVersions);
    if (maxAgeDays > 0)
        m_ageUnit->setCurrentIndex(largestExactUnit(maxAgeDays));
    m_age.show(maxAgeDays / m_ageUnit->currentData().toInt());
}
