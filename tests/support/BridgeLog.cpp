#include "tests/support/BridgeLog.h"

#include <QAccessibleBridgePlugin>
#include <QtPlugin>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

namespace {

QList<BridgeLog::Entry> s_entries;
bool s_recording = false;

class RecordingBridge : public QAccessibleBridge
{
public:
    void setRootObject(QAccessibleInterface *) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent *event) override
    {
        if (!s_recording)
            return;
        BridgeLog::Entry entry{event->object(), event->type(), QAccessible::NoRole, {}, {}, {}, {}};
        if (QAccessibleInterface *a = event->accessibleInterface()) {
            entry.role = a->role();
            entry.name = a->text(QAccessible::Name);
        }
        if (event->type() == QAccessible::TextInserted)
            entry.inserted = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        if (event->type() == QAccessible::TextRemoved)
            entry.removed = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
        if (event->type() == QAccessible::TextUpdated) {
            entry.inserted = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
            entry.removed = static_cast<QAccessibleTextUpdateEvent *>(event)->textRemoved();
        }
        if (event->type() == QAccessible::StateChanged)
            entry.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        s_entries << entry;
    }
};

QPlatformAccessibility *platformAccessibility()
{
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
}

} // namespace

// Found by the platform as the bridges installed as plugins are.
class RecordingBridgePlugin : public QAccessibleBridgePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE "BridgeLog.json")
public:
    // One bridge, kept for the whole run: the platform never deletes those it makes.
    QAccessibleBridge *create(const QString &) override
    {
        static RecordingBridge bridge;
        return &bridge;
    }
};

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

BridgeLog::ScreenReaderOn::ScreenReaderOn()
{
    s_entries.clear();
    s_recording = true;
    platformAccessibility()->setActive(true);
}

BridgeLog::ScreenReaderOn::~ScreenReaderOn()
{
    platformAccessibility()->setActive(false);
    s_recording = false;
}

const QList<BridgeLog::Entry> &BridgeLog::entries()
{
    return s_entries;
}

QList<BridgeLog::Entry> BridgeLog::entriesOf(const QObject *object, std::initializer_list<QAccessible::Event> types)
{
    QList<Entry> of;
    for (const Entry &e : s_entries) {
        if (e.object == object && std::find(types.begin(), types.end(), e.type) != types.end())
            of << e;
    }
    return of;
}

#include "BridgeLog.moc"
