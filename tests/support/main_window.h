#pragma once

// The program's windows as it shows them, for the tests of the windows.
#include "ui/frm_conf.h"
#include "ui/frm_main.h"

#include <QDate>
#include <QTest>

#include <memory>

namespace testsupport {

// The main window of the folder, loaded and shown as the program starts it; null when its
// start-up failed (after its message) or it was not shown.
inline std::unique_ptr<yomibako::ui::frmMain> LoadedMainWindow(const QString& folderText,
                                                               QDate today)
{
    auto window = std::make_unique<yomibako::ui::frmMain>(folderText, [today] { return today; });
    if (!window->Load())
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// The settings dialog over the main window with what CONF.INI holds, shown (not modal: the
// test goes on meanwhile).
inline std::unique_ptr<yomibako::ui::frmConf> ShownSettingsDialog(yomibako::ui::frmMain& main)
{
    auto dialog = main.NewSettingsDialog(yomibako::ui::frmConf::ReadStored(main.FolderText()));
    dialog->show();
    dialog->activateWindow();
    return dialog;
}

} // namespace testsupport
