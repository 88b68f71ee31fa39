#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumivo {

// A choice list of the settings form ("Break Interval" and the rest): its label, its items
// and the value it shows. The page keeps the value; a selection goes to the page, which
// stores, saves and applies it and then shows the new value here.
class SettingsChoiceField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its fields.")

    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    // One entry per item: {value, text}.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(qint64 value READ value NOTIFY changed)
    Q_PROPERTY(QString currentText READ currentText NOTIFY changed)
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)

public:
    using SelectAction = std::function<void(std::int64_t)>;

    // Items read "<choice><unit>", e.g. "20 minutes".
    SettingsChoiceField(QString key, QString label, std::vector<std::int64_t> choices, QString unit,
                        QObject* parent = nullptr);

    const QString& key() const { return _key; }
    const QString& label() const { return _label; }
    // The choices; a value that is not among them (an older version's, kept under an alias
    // key) is listed too, in order, so the field can show it.
    QVariantList items() const;
    int currentIndex() const;
    qint64 value() const { return _value; }
    QString currentText() const { return itemText(_value); }
    bool isVisible() const { return _visible; }
    QString itemText(std::int64_t value) const;
    std::vector<std::int64_t> itemValues() const;

    // The user picked the item at this index; an index outside the items (no selection)
    // does nothing.
    Q_INVOKABLE void select(int index);

    void onSelected(SelectAction action) { _onSelected = std::move(action); }
    void setValue(std::int64_t value);
    void setVisible(bool visible);

signals:
    void changed();

private:
    QString _key;
    QString _label;
    std::vector<std::int64_t> _choices;
    QString _unit;
    std::int64_t _value = 0;
    bool _visible = true;
    SelectAction _onSelected;
};

// A switch row of the settings form ("Warning Notifications" and the rest).
class SettingsSwitchField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its fields.")

    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool checked READ isChecked NOTIFY changed)

public:
    using ToggleAction = std::function<void(bool)>;

    SettingsSwitchField(QString key, QString title, QString subtitle, QObject* parent = nullptr);

    const QString& key() const { return _key; }
    const QString& title() const { return _title; }
    const QString& subtitle() const { return _subtitle; }
    bool isChecked() const { return _checked; }

    // The user moved the switch.
    Q_INVOKABLE void toggle(bool checked);

    void onToggled(ToggleAction action) { _onToggled = std::move(action); }
    void setChecked(bool checked);

signals:
    void changed();

private:
    QString _key;
    QString _title;
    QString _subtitle;
    bool _checked = false;
    ToggleAction _onToggled;
};

} // namespace lumivo
