#pragma once

#include "app_folder.h"

#include <QObject>
#include <QString>

#include <memory>

namespace testsupport {

// A test case whose every test function starts in a new, empty application folder.
class FolderTestCase : public QObject
{
    Q_OBJECT

protected:
    QString folder() const { return m_folder->dir.path(); }
    QString path(const QString& name) const { return m_folder->path(name); }

private Q_SLOTS:
    void init();

private:
    std::unique_ptr<AppFolder> m_folder;
};

} // namespace testsupport
