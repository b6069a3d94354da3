# Renames the enumerators of the numbered code sets to their scoped names.
# Usage (from the top of the tree):
#   git grep -lE '\b(NOTIFY|FAIL|USER)_[A-Z_]+\b' -- '*.cpp' '*.h' | xargs sed -E -i -f scripts/dev/scoped-enums.sed
# A qualified use (klx::NOTIFY_SUCCESS) becomes klx::NotifyCode::Success. What it leaves to do by
# hand, the compiler points out:
# - a parameter, field or local that holds a notification code: int32_t -> NotifyCode (every
#   NotificationSink::Post override, anything that takes (code, value)); a user level: UserLevel
# - a failure notification's value stays int32_t: compare it as FailureOf(value) == FailureCode::X
#   or FailureOf(notification); never store a FailureCode into the value without ToInt
# - an exit status stays int32_t: status == ToInt(FailureCode::X), status = ToInt(FailureCode::X)
# - {NotifyCode::Failure, FailureCode::X} -> {NotifyCode::Failure, ToInt(FailureCode::X)}
# - printf/to_string of a code: ToInt(code)
# - a code that arrives as a plain number (a test table, a fuzz input): static_cast<NotifyCode> once
#   where it is handed over; in tests NotificationOf(code, value) from
#   tests/support/NumberedNotification.h, or keep the numbers and compare ToInt(n.code)
# NotifyCode
s/\bNOTIFY_SUCCESS\b/NotifyCode::Success/g
s/\bNOTIFY_PROGRESS\b/NotifyCode::Progress/g
s/\bNOTIFY_FAILURE\b/NotifyCode::Failure/g
s/\bNOTIFY_ECHO_MISMATCH\b/NotifyCode::EchoMismatch/g
s/\bNOTIFY_LINE_CONVERSION\b/NotifyCode::LineConversion/g
s/\bNOTIFY_COMM_RESTART\b/NotifyCode::CommRestart/g
s/\bNOTIFY_CLASS\b/NotifyCode::Class/g
s/\bNOTIFY_VERSION\b/NotifyCode::Version/g
s/\bNOTIFY_PLATFORM\b/NotifyCode::Platform/g
s/\bNOTIFY_PRINT\b/NotifyCode::Print/g
s/\bNOTIFY_INFO\b/NotifyCode::Info/g
s/\bNOTIFY_UPDATE_CLASS\b/NotifyCode::UpdateClass/g
s/\bNOTIFY_PROGRAMMING_START\b/NotifyCode::ProgrammingStart/g
s/\bNOTIFY_CANDIDATE\b/NotifyCode::Candidate/g
s/\bNOTIFY_FORMAT_BEGIN\b/NotifyCode::FormatBegin/g
# FailureCode
s/\bFAIL_PORT_OPEN\b/FailureCode::PortOpen/g
s/\bFAIL_PORT_IO\b/FailureCode::PortIo/g
s/\bFAIL_CANCELLED\b/FailureCode::Cancelled/g
s/\bFAIL_COMMUNICATION\b/FailureCode::Communication/g
s/\bFAIL_NO_UPDATE\b/FailureCode::NoUpdate/g
s/\bFAIL_LAST_LINE\b/FailureCode::LastLine/g
s/\bFAIL_CONVERSION\b/FailureCode::Conversion/g
s/\bFAIL_PROGRAMMING\b/FailureCode::Programming/g
s/\bFAIL_CLASS_AFTER_RESTART\b/FailureCode::ClassAfterRestart/g
s/\bFAIL_BOOTLOADER_ANSWER\b/FailureCode::BootloaderAnswer/g
s/\bFAIL_NO_MATCH\b/FailureCode::NoMatch/g
s/\bFAIL_FORMAT\b/FailureCode::Format/g
s/\bFAIL_READ_INFO_ONLY\b/FailureCode::ReadInfoOnly/g
# UserLevel
s/\bUSER_NORMAL\b/UserLevel::Normal/g
s/\bUSER_INTERNAL\b/UserLevel::Internal/g
s/\bUSER_INTERNAL_FILES\b/UserLevel::InternalFiles/g
