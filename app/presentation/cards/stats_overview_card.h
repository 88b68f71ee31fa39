#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>

namespace lumivo {

// The statistics card: the stored totals of completed, skipped and postponed breaks, as the
// settings page last read them. Nothing resets them per day.
class StatsOverviewCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state owns its statistics card.")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(qint64 breaksDone READ breaksDone NOTIFY changed)
    Q_PROPERTY(qint64 breaksSkipped READ breaksSkipped NOTIFY changed)
    Q_PROPERTY(qint64 breaksPostponed READ breaksPostponed NOTIFY changed)
    // The three items in order: {key, label, value}, the value as plain decimal text.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)

public:
    explicit StatsOverviewCard(QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Today"); }
    QString subtitle() const { return QStringLiteral("Your break count at a glance"); }
    qint64 breaksDone() const { return _done; }
    qint64 breaksSkipped() const { return _skipped; }
    qint64 breaksPostponed() const { return _postponed; }
    QVariantList items() const;

    void setCounts(std::int64_t done, std::int64_t skipped, std::int64_t postponed);

signals:
    void changed();

private:
    std::int64_t _done = 0;
    std::int64_t _skipped = 0;
    std::int64_t _postponed = 0;
};

} // namespace lumivo
