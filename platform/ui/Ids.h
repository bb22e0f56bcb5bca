#pragma once

#include <cstdint>

// The Windows numbers the program's dialogs, message boxes and sheets are written against.
// They stay the ids of buttons and the results of dialogs and prompts.
namespace platform {

// Button ids and dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// A control without an id of its own (labels, group boxes): the dialog numbers them itself,
// see ControlSite::StaticId.
inline constexpr int IDC_STATIC = -1;

// Property sheet and wizard buttons, and the wizard's result.
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int ID_WIZFINISH = 0x3025;
// The framework's Help command: a wizard's Help button.
inline constexpr int ID_HELP = 0xE146;

// Wizard button states (SetWizardButtons).
inline constexpr uint32_t PSWIZB_BACK = 0x1;
inline constexpr uint32_t PSWIZB_NEXT = 0x2;
inline constexpr uint32_t PSWIZB_FINISH = 0x4;
inline constexpr uint32_t PSWIZB_DISABLEDFINISH = 0x8;

// A sheet's button pressed by a message posted to its handle (wParam the button): how a worker
// moves a wizard on when it is done.
inline constexpr uint32_t PSM_PRESSBUTTON = 0x400 + 113;
inline constexpr uint32_t PSBTN_BACK = 0;
inline constexpr uint32_t PSBTN_NEXT = 1;
inline constexpr uint32_t PSBTN_FINISH = 2;
inline constexpr uint32_t PSBTN_OK = 3;
inline constexpr uint32_t PSBTN_APPLYNOW = 4;
inline constexpr uint32_t PSBTN_CANCEL = 5;

// Message box types: buttons in the low 4 bits, icon, default button, modality.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t MB_TYPEMASK = 0xF;

inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0xF0;

inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Window messages the dialog base answers when they are sent or posted to its handle.
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113; // wParam: the timer id

// The help context of a dialog: 0x20000 + its template id.
inline constexpr uint32_t HID_BASE_RESOURCE = 0x20000;

} // namespace platform
