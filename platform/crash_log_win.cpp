// Crash log on Windows: an unhandled-exception filter (and a SIGABRT handler for abort) that
// makes the log file and writes the call stacks of all threads of the process into it.
//
// The other threads are listed with a Toolhelp snapshot, suspended one at a time and walked
// with DbgHelp's StackWalk64 from their saved context. This is best effort: a thread suspended
// while it holds a lock that DbgHelp needs can stall the walk. DbgHelp is loaded at set-up, not
// linked, so that a system without it runs without a crash log instead of failing to start.
#include "platform/crash_log.h"
#include "platform/program_folder.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <windows.h>
// After windows.h:
#include <dbghelp.h>
#include <tlhelp32.h>

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_FRAMES = 64;
constexpr DWORD OVERFLOW_DUMP_WAIT_MS = 30000;

// The DbgHelp functions the stack walk uses.
struct DbgHelp {
  decltype(&::SymSetOptions) set_options = nullptr;
  decltype(&::SymInitialize) initialize = nullptr;
  decltype(&::StackWalk64) stack_walk = nullptr;
  decltype(&::SymFunctionTableAccess64) function_table_access = nullptr;
  decltype(&::SymGetModuleBase64) module_base = nullptr;
  decltype(&::SymFromAddr) from_address = nullptr;
};
DbgHelp g_dbghelp;
bool g_symbols_ready = false;

HANDLE volatile g_log = INVALID_HANDLE_VALUE;
// Where the log may go, in order; the log is made there only when a fault is reported.
std::vector<CrashLogPlace> g_places;
bool g_installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
LONG volatile g_dumping = 0;

// One dump runs per process, so its large records live here rather than on a stack that may
// have overflowed.
struct DumpRequest {
  const char* what;
  DWORD code;
  void* address;
  DWORD thread_id;
  CONTEXT context;
};
DumpRequest g_request;
CONTEXT g_walk_context;
alignas(SYMBOL_INFO) char g_symbol_buffer[sizeof(SYMBOL_INFO) + 256];

template <typename Fn>
bool load(HMODULE module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

bool load_dbghelp() {
  static const bool loaded = [] {
    HMODULE module = LoadLibraryW(L"dbghelp.dll");
    if (module == nullptr) return false;
    DbgHelp d;
    const bool all = load(module, "SymSetOptions", d.set_options) && load(module, "SymInitialize", d.initialize) &&
                     load(module, "StackWalk64", d.stack_walk) &&
                     load(module, "SymFunctionTableAccess64", d.function_table_access) &&
                     load(module, "SymGetModuleBase64", d.module_base) && load(module, "SymFromAddr", d.from_address);
    if (all) g_dbghelp = d;
    return all;
  }();
  return loaded;
}

void write_text(const char* text, std::size_t size) {
  HANDLE log = g_log;
  if (log == INVALID_HANDLE_VALUE) return;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(log, text, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

void write_format(const char* format, ...) {
  char line[768];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n <= 0) return;
  const std::size_t size = static_cast<std::size_t>(n);
  write_text(line, size < sizeof(line) ? size : sizeof(line) - 1);
}

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    default: return "exception";
  }
}

// "name.dll" of the module that holds `address`, or "?".
void module_name_of(DWORD64 address, char* name, DWORD size) {
  std::strcpy(name, "?");
  const DWORD64 base = g_dbghelp.module_base(GetCurrentProcess(), address);
  if (base == 0) return;
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(base)), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const char* slash = std::strrchr(path, '\\');
  std::snprintf(name, size, "%s", slash != nullptr ? slash + 1 : path);
}

void write_frame(int index, DWORD64 address) {
  HANDLE process = GetCurrentProcess();
  char module[MAX_PATH];
  module_name_of(address, module, sizeof(module));
  const DWORD64 base = g_dbghelp.module_base(process, address);

  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(g_symbol_buffer);
  std::memset(g_symbol_buffer, 0, sizeof(g_symbol_buffer));
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  if (g_symbols_ready && g_dbghelp.from_address(process, address, &displacement, symbol)) {
    write_format("  #%02d 0x%016llx %s+0x%llx %s+0x%llx\r\n", index, static_cast<unsigned long long>(address), module,
                 static_cast<unsigned long long>(address - base), symbol->Name,
                 static_cast<unsigned long long>(displacement));
  } else {
    write_format("  #%02d 0x%016llx %s+0x%llx\r\n", index, static_cast<unsigned long long>(address), module,
                 static_cast<unsigned long long>(address - base));
  }
}

// Walks one thread's stack from `context`, which the walk changes.
void walk_stack(HANDLE thread, CONTEXT* context) {
  STACKFRAME64 frame;
  std::memset(&frame, 0, sizeof(frame));
  DWORD machine = 0;
#if defined(_M_X64) || defined(__x86_64__)
  machine = IMAGE_FILE_MACHINE_AMD64;
  frame.AddrPC.Offset = context->Rip;
  frame.AddrStack.Offset = context->Rsp;
  frame.AddrFrame.Offset = context->Rbp;
#elif defined(_M_IX86) || defined(__i386__)
  machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = context->Eip;
  frame.AddrStack.Offset = context->Esp;
  frame.AddrFrame.Offset = context->Ebp;
#elif defined(_M_ARM64) || defined(__aarch64__)
  machine = IMAGE_FILE_MACHINE_ARM64;
  frame.AddrPC.Offset = context->Pc;
  frame.AddrStack.Offset = context->Sp;
  frame.AddrFrame.Offset = context->Fp;
#else
  write_format("  (stack walk not supported on this processor)\r\n");
  return;
#endif
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrStack.Mode = AddrModeFlat;
  frame.AddrFrame.Mode = AddrModeFlat;
  for (int i = 0; i < MAX_FRAMES; ++i) {
    if (!g_dbghelp.stack_walk(machine, GetCurrentProcess(), thread, &frame, context, nullptr,
                              g_dbghelp.function_table_access, g_dbghelp.module_base, nullptr)) {
      break;
    }
    if (frame.AddrPC.Offset == 0) break;
    write_frame(i, frame.AddrPC.Offset);
  }
}

void dump_other_thread(DWORD thread_id) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, thread_id);
  if (thread == nullptr) {
    write_format("--- thread %lu: cannot be opened ---\r\n", static_cast<unsigned long>(thread_id));
    return;
  }
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
    write_format("--- thread %lu: cannot be suspended ---\r\n", static_cast<unsigned long>(thread_id));
    CloseHandle(thread);
    return;
  }
  std::memset(&g_walk_context, 0, sizeof(g_walk_context));
  g_walk_context.ContextFlags = CONTEXT_FULL;
  if (GetThreadContext(thread, &g_walk_context)) {
    write_format("--- thread %lu ---\r\n", static_cast<unsigned long>(thread_id));
    walk_stack(thread, &g_walk_context);
  } else {
    write_format("--- thread %lu: no context ---\r\n", static_cast<unsigned long>(thread_id));
  }
  ResumeThread(thread);
  CloseHandle(thread);
}

// Writes the dump that g_request describes. `self` is the thread that runs it, left out of the
// list of other threads (it is either the faulting thread or a helper).
void write_dump(DWORD self) {
  HANDLE process = GetCurrentProcess();
  if (!g_symbols_ready) {
    g_dbghelp.set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    g_symbols_ready = g_dbghelp.initialize(process, nullptr, TRUE) != FALSE;
  }
  write_format("Reelhaul crash: %s (0x%08lx) in thread %lu, process %lu, address 0x%p\r\n", g_request.what,
               static_cast<unsigned long>(g_request.code), static_cast<unsigned long>(g_request.thread_id),
               static_cast<unsigned long>(GetCurrentProcessId()), g_request.address);

  write_format("--- thread %lu (faulting) ---\r\n", static_cast<unsigned long>(g_request.thread_id));
  HANDLE faulting = g_request.thread_id == self
                        ? GetCurrentThread()
                        : OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, g_request.thread_id);
  g_walk_context = g_request.context;
  walk_stack(faulting != nullptr ? faulting : GetCurrentThread(), &g_walk_context);
  if (faulting != nullptr && g_request.thread_id != self) CloseHandle(faulting);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    write_format("(the other threads could not be listed)\r\n");
  } else {
    THREADENTRY32 entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    const DWORD pid = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != pid) continue;
      if (entry.th32ThreadID == self || entry.th32ThreadID == g_request.thread_id) continue;
      dump_other_thread(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
  }
  write_format("--- end ---\r\n");
  FlushFileBuffers(g_log);
}

DWORD WINAPI dump_from_helper(LPVOID) {
  write_dump(GetCurrentThreadId());
  return 0;
}

// Makes the log in the first place that takes it (replacing an earlier crash's log).
HANDLE open_log() {
  for (const CrashLogPlace& place : g_places) {
    for (const fs::path& folder : place.folders_to_make) CreateDirectoryW(folder.c_str(), nullptr);
    const HANDLE file = CreateFileW(place.log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Records the fault and writes the dump, once per process. A stack overflow leaves the faulting
// thread too little stack for the walk, so a helper thread writes that dump.
void dump_once(const char* what, DWORD code, void* address, const CONTEXT& context) {
  if (InterlockedCompareExchange(&g_dumping, 1, 0) != 0) return;
  g_log = open_log();
  if (g_log == INVALID_HANDLE_VALUE) return;
  g_request.what = what;
  g_request.code = code;
  g_request.address = address;
  g_request.thread_id = GetCurrentThreadId();
  g_request.context = context;
  if (code == EXCEPTION_STACK_OVERFLOW) {
    HANDLE helper = CreateThread(nullptr, 256 * 1024, dump_from_helper, nullptr, 0, nullptr);
    if (helper != nullptr) {
      WaitForSingleObject(helper, OVERFLOW_DUMP_WAIT_MS);
      CloseHandle(helper);
      return;
    }
  }
  write_dump(GetCurrentThreadId());
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  if (info != nullptr && info->ExceptionRecord != nullptr && info->ContextRecord != nullptr) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    dump_once(exception_name(code), code, info->ExceptionRecord->ExceptionAddress, *info->ContextRecord);
    // After a stack overflow the system's own fault reporting would run on the exhausted stack
    // and can overflow again inside itself; ending the process (with the fault's code) is all
    // that is left.
    if (code == EXCEPTION_STACK_OVERFLOW) return EXCEPTION_EXECUTE_HANDLER;
  }
  if (g_previous_filter != nullptr) return g_previous_filter(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort() raises SIGABRT and never reaches the exception filter.
void on_abort(int) {
  static CONTEXT context;
  std::memset(&context, 0, sizeof(context));
  RtlCaptureContext(&context);
  dump_once("abort", 0, nullptr, context);
  std::signal(SIGABRT, SIG_DFL);
}

void install_handlers() {
  if (g_installed) return;
  g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
  std::signal(SIGABRT, on_abort);
  // Room for the filter of the main thread after a stack overflow.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  g_installed = true;
}

// The value of an environment variable, empty when it is not set.
std::wstring environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return value;
}

}  // namespace

std::vector<fs::path> crash_log_candidates() {
  std::vector<fs::path> folders{program_folder()};
  const std::wstring local = environment(L"LOCALAPPDATA");
  if (!local.empty()) folders.push_back(fs::path(local) / L"Reelhaul");
  return folders;
}

fs::path setup_crash_log_in(const std::vector<fs::path>& candidates) {
  if (!load_dbghelp()) return {};
  std::vector<CrashLogPlace> places = crash_log_places(candidates);
  if (places.empty()) return {};
  install_handlers();
  g_places = std::move(places);
  return g_places.front().log;
}

}  // namespace reelhaul
