#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace wordtrie {

// Makes TLineView's text reachable by screen readers: a read-only multi-line
// text with Qt's text interface. TLineView installs it itself.
QAccessibleInterface* LineViewAccessibleFactory(const QString& className, QObject* object);

}  // namespace wordtrie
