#pragma once

#include <QString>

class MainFrame;
class TXmlChild;

// The main window's handlers that open job documents in the XML debugger.
namespace xmldebugger {

// Brings the frame's child window whose caption is this file's name in lower case to the front,
// or opens a new debugger window on the file. The file is read under its own name.
void ActiveMDIorChild(MainFrame &frame, const QString &fileName, const QString &userName, const QString &password);
// Opens a new debugger window on the file (maximised when it is the frame's only child window).
// When the load fails with errors, they are listed in the load errors window. Null when the
// window closed itself during the load.
TXmlChild *CreateMDIChild(MainFrame &frame, const QString &fileName, const QString &userName, const QString &password);
// Switches on formatted output and normalised data in the window's document.
void InitMDIChild(TXmlChild &child);
// "Load errors for '<name>'", with the quotes inside the name doubled.
QString loadErrorsCaption(const QString &fileName);

} // namespace xmldebugger
