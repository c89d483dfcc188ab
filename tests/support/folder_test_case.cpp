/*
 * Gives each test function of a FolderTestCase a fresh application folder.
 */
#include "folder_test_case.h"

#include <QTest>

namespace testsupport {

void FolderTestCase::init()
{
    // Qt Test calls init before each test function; replacing the pointer destroys the previous
    // folder.
    m_folder = std::make_unique<AppFolder>();
    QVERIFY(m_folder->dir.isValid());
}

} // namespace testsupport
