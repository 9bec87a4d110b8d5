#pragma once
// Turns the accessibility layer on as a screen reader on the bus does, and
// records what the widgets announce, for as long as the object lives.
#include <QAccessible>
#include <QObject>
#include <QString>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <vector>

namespace testutil {

class AccessibleEvents {
 public:
  struct Event {
    QAccessible::Event type;
    QObject* widget;  // the widget announcing (a cell's table)
    QAccessible::Role role;
    QString name;
    QAccessible::State changed;  // of a state change
  };

  AccessibleEvents() {
    current() = this;
    QAccessible::installUpdateHandler(&record);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
  }
  ~AccessibleEvents() {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    current() = nullptr;
  }
  AccessibleEvents(const AccessibleEvents&) = delete;
  AccessibleEvents& operator=(const AccessibleEvents&) = delete;

  std::vector<Event> events;

  std::vector<Event> of(QAccessible::Event type) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.type == type) out.push_back(e);
    return out;
  }

 private:
  static AccessibleEvents*& current() {
    static AccessibleEvents* instance = nullptr;
    return instance;
  }
  static void record(QAccessibleEvent* event) {
    AccessibleEvents* self = current();
    if (!self) return;
    Event e{event->type(), event->object(), QAccessible::NoRole, QString(), {}};
    if (QAccessibleInterface* iface = event->accessibleInterface()) {
      e.role = iface->role();
      e.name = iface->text(QAccessible::Name);
      if (!e.widget && iface->parent()) e.widget = iface->parent()->object();
    }
    if (event->type() == QAccessible::StateChanged)
      e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    self->events.push_back(e);
  }
};

}  // namespace testutil
