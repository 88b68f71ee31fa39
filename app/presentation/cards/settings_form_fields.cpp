/*
 * Implements the choice and switch fields of the settings form. Both only display what the page
 * sets and forward the user's picks through a stored callback; neither changes its own value on
 * select or toggle. setValue, setVisible and setChecked emit changed only on a real change.
 */
#include "presentation/cards/settings_form_fields.h"

#include <QVariantMap>
#include <algorithm>

namespace lumivo {

SettingsChoiceField::SettingsChoiceField(QString key, QString label,
                                         std::vector<std::int64_t> choices, QString unit,
                                         QObject* parent)
    : QObject(parent), _key(std::move(key)), _label(std::move(label)), _choices(std::move(choices)),
      _unit(std::move(unit)) {
    // An empty choice list leaves the value at 0.
    if (!_choices.empty())
        _value = _choices.front();
}

// Inserts a missing current value at its sorted place, which needs the choices in ascending order.
// Example: choices {10, 20, 30} with value 25 give {10, 20, 25, 30}; value 20 leaves them as they
// are.
std::vector<std::int64_t> SettingsChoiceField::itemValues() const {
    std::vector<std::int64_t> values = _choices;
    if (std::find(values.begin(), values.end(), _value) == values.end())
        values.insert(std::upper_bound(values.begin(), values.end(), _value), _value);
    return values;
}

QString SettingsChoiceField::itemText(std::int64_t value) const {
    return QString::number(value) + _unit;
}

QVariantList SettingsChoiceField::items() const {
    QVariantList out;
    for (std::int64_t value : itemValues())
        out.push_back(QVariantMap{{QStringLiteral("value"), qint64(value)},
                                  {QStringLiteral("text"), itemText(value)}});
    return out;
}

// itemValues always contains _value, so the index is always valid; in the example above, 25 gives
// 2.
int SettingsChoiceField::currentIndex() const {
    const std::vector<std::int64_t> values = itemValues();
    return int(std::find(values.begin(), values.end(), _value) - values.begin());
}

// Resolves the index against the same extended list the view shows, so picking an inserted value
// reports that value back.
void SettingsChoiceField::select(int index) {
    const std::vector<std::int64_t> values = itemValues();
    if (index < 0 || std::size_t(index) >= values.size() || !_onSelected)
        return;
    _onSelected(values[std::size_t(index)]);
}

void SettingsChoiceField::setValue(std::int64_t value) {
    if (value == _value)
        return;
    _value = value;
    emit changed();
}

void SettingsChoiceField::setVisible(bool visible) {
    if (visible == _visible)
        return;
    _visible = visible;
    emit changed();
}

SettingsSwitchField::SettingsSwitchField(QString key, QString title, QString subtitle,
                                         QObject* parent)
    : QObject(parent), _key(std::move(key)), _title(std::move(title)),
      _subtitle(std::move(subtitle)) {}

// Does not set _checked; the switch moves only after the page calls setChecked.
void SettingsSwitchField::toggle(bool checked) {
    if (_onToggled)
        _onToggled(checked);
}

void SettingsSwitchField::setChecked(bool checked) {
    if (checked == _checked)
        return;
    _checked = checked;
    emit changed();
}

} // namespace lumivo
