#include "app/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr char RoleProperty[] = "zavikAccessibleRole";

QAccessibleInterface *widgetWithRole(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool factory = (QAccessible::installFactory(widgetWithRole), true);
    Q_UNUSED(factory);
    widget->setProperty(RoleProperty, int(role));
    // An interface made before (for an event while the form was built, as
    // when a screen reader listens) would keep Qt's role: dropped, so that
    // the next question makes it with this one.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
