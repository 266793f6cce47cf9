#pragma once

#include <QObject>
#include <QString>

namespace telsoren::testing {

// The control named `name` below root. A test that cannot find its control stops at once, naming it:
// the null pointer would only crash a few lines later.
template <typename T>
T* FindControl(const QObject& root, const QString& name)
{
    T* control = root.findChild<T*>(name);
    if (control == nullptr) {
        qFatal("no control %s in %s", qPrintable(name), qPrintable(root.objectName()));
    }
    return control;
}

}  // namespace telsoren::testing
