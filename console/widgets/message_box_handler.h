#pragma once
// Message boxes of the running server: a QMessageBox while a display is
// there; on the offscreen platform or without DISPLAY/WAYLAND_DISPLAY the
// text goes to stderr and the default answer is taken.
#include "platform/message_box.h"

#include <QMessageBox>
#include <memory>
#include <string_view>

bool HasInteractiveDisplay();
// The box shown for a GBK text, captioned with the application's name, wide
// enough for that caption.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view text, QMessageBox::StandardButtons buttons);
// The handler InstallMessageBoxHandler installs with a display: a modal
// QMessageBox, run in an event loop of its own until it is answered.
platform::MsgAnswer ShowMessageBox(std::string_view text, platform::MsgButtons buttons,
                                   platform::MsgAnswer defaultAnswer);
void InstallMessageBoxHandler();
