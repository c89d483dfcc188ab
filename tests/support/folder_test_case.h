#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A test case whose every test function starts in a new, empty temporary folder.
class FolderTestCase : public QObject
{
    Q_OBJECT

protected:
    QString folder() const { return m_dir->path(); }
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void init();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace testsupport
