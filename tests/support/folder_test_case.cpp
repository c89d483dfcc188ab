#include "folder_test_case.h"

#include <QTest>

namespace testsupport {

void FolderTestCase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

} // namespace testsupport
