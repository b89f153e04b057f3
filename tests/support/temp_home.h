#pragma once

#include <QString>
#include <QTemporaryDir>

namespace rododav::test {

// Points the per-user folders (application support, cache, temp) of this
// process at a fresh temporary folder, so a test never touches the user's
// real files. Create it before anything reads a standard location.
class TempHome {
public:
    TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace rododav::test
