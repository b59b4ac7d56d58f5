// The system console commands: display-context list, quit, the processor report and
// the memory manager's diagnostics. Each command calls the system's handler through
// its virtual slot, so the most derived system's versions run.
#include "MSystem_Core.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"

// Binds command patterns to small bridge methods, which unpack the script arguments and call a
// virtual handler. A bridge reads at most one argument, at index 0, and the three dc_get queries
// put their answer in the result, while the void commands leave it untouched. The handlers look up
// the display context, processor info or memory manager when they run, so a missing display or
// manager turns the command into a no-op. Quitting only raises a flag on the system object. A new
// command needs its pattern, bridge and declared return type to agree.
void CSystemCore::Register(CParser& _Parser)
{
	_Parser.RegCommand("dc_set(<i_expr>)", &CSystemCore::Cmd_DC_Set, eCallType_Args, SCRIPT_TYPE_VOID);
	// The declared type has to match the setter used in the bridge: SCRIPT_TYPE_INT goes with
	// SetInt, SCRIPT_TYPE_STRING with SetStr.
	_Parser.RegCommand("dc_getn", &CSystemCore::Cmd_DC_GetN, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("dc_getname(<i_expr>)", &CSystemCore::Cmd_DC_GetName, eCallType_Args, SCRIPT_TYPE_STRING);
	_Parser.RegCommand("dc_getdesc(<i_expr>)", &CSystemCore::Cmd_DC_GetDesc, eCallType_Args, SCRIPT_TYPE_STRING);
	_Parser.RegCommand("quit", &CSystemCore::Cmd_Quit, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("capturescreen", &CSystemCore::Cmd_CaptureScreen, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cpu_updatefreq", &CSystemCore::Cmd_CPUUpdateFreq, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cpu", &CSystemCore::Cmd_CPU, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cpu_disable<i_expr>", &CSystemCore::Cmd_CPUDisable, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cpu_enable<i_expr>", &CSystemCore::Cmd_CPUEnable, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_showmemory", &CSystemCore::Cmd_SysShowMemory, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memorydebug<i_expr>", &CSystemCore::Cmd_MemoryDebug, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_testmemory", &CSystemCore::Cmd_TestMemory, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memorytracking<i_expr>", &CSystemCore::Cmd_MemoryTracking, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memorycheckenable<i_expr>", &CSystemCore::Cmd_MemoryCheckEnable, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memoryreport<i_expr>", &CSystemCore::Cmd_MemoryReport, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_exit", &CSystemCore::Cmd_Exit, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memoryshowallocs<str_expr>", &CSystemCore::Cmd_MemShowAllocs, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sys_memoryhideallocs", &CSystemCore::Cmd_MemHideAllocs, eCallType_Args, SCRIPT_TYPE_VOID);
}

// ---------------------------------------------------------------------------------
// Bridges from the parser to the virtual handlers
// ---------------------------------------------------------------------------------
void CSystemCore::Cmd_DC_Set(const CScriptArgs& _Args, NumStrValue&) { DC_Set(_Args.GetInt(0)); }
void CSystemCore::Cmd_DC_GetN(const CScriptArgs&, NumStrValue& _Result) { _Result.SetInt(DC_GetN()); }
// The index is passed on unchecked. DC_GetName runs before SetStr, so when it raises, _Result
// keeps its earlier value.
void CSystemCore::Cmd_DC_GetName(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.SetStr(DC_GetName(_Args.GetInt(0))); }
void CSystemCore::Cmd_DC_GetDesc(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.SetStr(DC_GetDesc(_Args.GetInt(0))); }
void CSystemCore::Cmd_Quit(const CScriptArgs&, NumStrValue&) { Parser_Quit(); }
void CSystemCore::Cmd_CaptureScreen(const CScriptArgs&, NumStrValue&) { Parser_CaptureScreenshot(); }
void CSystemCore::Cmd_CPUUpdateFreq(const CScriptArgs&, NumStrValue&) { InitCPUFrequencyConstant(); }
void CSystemCore::Cmd_CPU(const CScriptArgs&, NumStrValue&) { Parser_CPU(); }
void CSystemCore::Cmd_CPUDisable(const CScriptArgs& _Args, NumStrValue&) { Parser_CPUDisable(_Args.GetInt(0)); }
void CSystemCore::Cmd_CPUEnable(const CScriptArgs& _Args, NumStrValue&) { Parser_CPUEnable(_Args.GetInt(0)); }
void CSystemCore::Cmd_SysShowMemory(const CScriptArgs&, NumStrValue&) { Parser_SysShowMemory(); }
void CSystemCore::Cmd_MemoryDebug(const CScriptArgs& _Args, NumStrValue&) { Parser_MemoryDebug(_Args.GetInt(0)); }
void CSystemCore::Cmd_TestMemory(const CScriptArgs&, NumStrValue&) { Parser_TestMemory(); }
void CSystemCore::Cmd_MemoryTracking(const CScriptArgs& _Args, NumStrValue&) { Parser_MT_Enable(_Args.GetInt(0)); }
void CSystemCore::Cmd_MemoryCheckEnable(const CScriptArgs& _Args, NumStrValue&) { Parser_MemoryCheckEnable(_Args.GetInt(0)); }
void CSystemCore::Cmd_MemoryReport(const CScriptArgs& _Args, NumStrValue&) { Parser_MemReport(_Args.GetInt(0)); }
// Inside the class this name finds the member function, not the Win32 call of the same name, so
// the process is not ended here.
void CSystemCore::Cmd_Exit(const CScriptArgs&, NumStrValue&) { ExitProcess(); }
void CSystemCore::Cmd_MemShowAllocs(const CScriptArgs& _Args, NumStrValue&) { Parser_MemShowAllocs(_Args.GetStr(0)); }
void CSystemCore::Cmd_MemHideAllocs(const CScriptArgs&, NumStrValue&) { Parser_MemHideAllocs(); }

// ---------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------
void CSystemCore::Parser_CaptureScreenshot()
{
	// m_spDisplay is held as a plain CReferenceCount, hence the cast. It gives null both when no
	// display context is selected and when the object is of another type, and the command then
	// does nothing.
	CDisplayContext* pDC = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
	if (pDC)
		pDC->CaptureScreenshot();
}

void CSystemCore::InitCPUFrequencyConstant()
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	Info.CalibrateFrequency();
	// The calibration above takes effect even before the console exists; only the report depends
	// on it. The factor turns cycles per second into MHz: 3200000000 prints as 3200.
	if (m_spCon)
		ConsoleWrite(CStr("CPU-Frequency: %.0f Mhz", Info.m_CyclesPerSecond * 0.000001));
}

void CSystemCore::Parser_CPU()
{
	ConsoleWriteL(CStr("Processor: %s", MRTC_GetSystemInfo().GetCPUName(true)));
}

void CSystemCore::Parser_CPUEnable(int _Mask)
{
	// The cast keeps the bit pattern, so -1 from the console becomes a mask with all 32 bits set.
	MRTC_GetSystemInfo().CPU_Enable(uint32(_Mask));
	// Called after the change, so the printed name is fetched from the updated processor info.
	Parser_CPU();
}

void CSystemCore::Parser_CPUDisable(int _Mask)
{
	MRTC_GetSystemInfo().CPU_Disable(uint32(_Mask));
	Parser_CPU();
}

void CSystemCore::Parser_SysShowMemory()
{
}

void CSystemCore::Parser_MemoryDebug(int)
{
}

void CSystemCore::Parser_TestMemory()
{
}

void CSystemCore::Parser_MemReport(int _Value)
{
	// Any non-zero value counts as true, so 2 and -1 give the same report as 1.
	if (CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager())
		pMemMgr->MemTracking_ReportMemUsage(_Value != 0);
}

void CSystemCore::Parser_MemoryCheckEnable(int _Value)
{
	// The field is an int but only 0 or 1 is stored here: an argument of 5 is kept as 1.
	m_MemoryCheck = (_Value != 0);
}

void CSystemCore::Parser_MT_Enable(int _Value)
{
	CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager();
	if (!pMemMgr)
		return;
	// Zero stops tracking; every other value, negative ones included, starts it.
	if (_Value)
		pMemMgr->MemTracking_Start();
	else
		pMemMgr->MemTracking_Stop();
}

void CSystemCore::Parser_MemShowAllocs(CStr _Label)
{
	// The character pointer comes from a string that belongs to this call, so it should be relied
	// on only until ShowAllocs returns.
	if (CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager())
		pMemMgr->ShowAllocs(_Label.Ansi().Str());
}

void CSystemCore::Parser_MemHideAllocs()
{
	if (CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager())
		pMemMgr->HideAllocs();
}

void CSystemCore::ExitProcess()
{
	// Sets the same flag as Parser_Quit and returns normally, so shutdown is left to whoever polls
	// the flag. The two commands keep separate virtual handlers, which lets a derived system
	// override one without the other.
	m_bQuitRequested = true;
}
