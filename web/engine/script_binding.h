// A global function for a page's scripts whose calls reach the program.
#pragma once

#include <QString>

#include <functional>

class QWebEnginePage;

namespace korvi {

// Gives the page's scripts a global function of that name, in the main frame
// only; its first argument, as text, reaches handler on the UI thread (the
// login page hands over its login reply through "AppCall"). Calls made
// before the page's channel is ready are delivered once it is.
void BindScriptFunction(QWebEnginePage* page, const QString& name,
                        std::function<void(const QString&)> handler);

} // namespace korvi
