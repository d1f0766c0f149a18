#include "app/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr char RoleProperty[] = "zavikAccessibleRole";

QAccessibleInterface *widgetWithRole(const QString &, QObject *object)
{
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    // Only setAccessibleRole sets the property, on widgets alone.
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    // Qt keeps a factory installed again only once.
    QAccessible::installFactory(widgetWithRole);
    widget->setProperty(RoleProperty, int(role));
    // An interface made before (for an event while the form was built, as
    // when a screen reader listens) would keep Qt's role: dropped, so that
    // the next question makes it with this one.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
