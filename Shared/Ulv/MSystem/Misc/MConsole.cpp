// The console: output ring, history, command clients, running lines as scripts, and
// the console commands. The key bindings are in MConsole_Bind.cpp, the command-line
// editor and key handling in MConsole_Edit.cpp.
#include "Misc/MConsole.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Misc/MScript_Builtin.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MRTC_Thread.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"

namespace
{
	// Holds the object manager's global lock for a scope (released also on throw).
	class CConsoleLock
	{
		// May be null, in which case neither constructor nor destructor locks anything.
		MRTC_CriticalSection* m_pLock;

	public:
		CConsoleLock() : m_pLock(MRTC_GetObjectManager()->GetGlobalLock())
		{
			// WriteExceptions calls Write while it holds this lock, so the same thread takes it
			// twice and the lock must allow that.
			if (m_pLock)
				m_pLock->Lock();
		}
		~CConsoleLock()
		{
			if (m_pLock)
				m_pLock->Unlock();
		}
		CConsoleLock(const CConsoleLock&) = delete;
		CConsoleLock& operator=(const CConsoleLock&) = delete;
	};

	// The environment of "SYSTEM", or null when there is no system or no environment.
	CRegistry* GetSystemEnvironment()
	{
		ISystemServices* pSystem = MSystem_GetServices();
		return pSystem ? pSystem->GetEnvironment() : nullptr;
	}

	// Largest script file "exec" reads into memory.
	const int32 MAX_EXEC_FILE_SIZE = 16 * 1024 * 1024;
}

// ---------------------------------------------------------------------------------
// CConsoleClient
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_UNREGISTERED(CConsoleClient, CScriptClient);

// Looks the console up by name on each call. The result is null when nothing is registered under
// that name or the object is of another type.
static TPtr<CConsole> FindConsole()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	return TPtr<CConsole>(dynamic_cast<CConsole*>(spObj.Get()));
}

void CConsoleClient::AddToConsole()
{
	TPtr<CConsole> spCon = FindConsole();
	if (!spCon)
		ThrowError("AddToConsole", "No console available.");
	spCon->AddSubSystem(this);
}

// Throws when the console is no longer registered, so a client has to leave while the console
// still exists.
void CConsoleClient::RemoveFromConsole()
{
	TPtr<CConsole> spCon = FindConsole();
	if (!spCon)
		ThrowError("RemoveFromConsole", "No console available.");
	spCon->RemoveSubSystem(this);
}

// ---------------------------------------------------------------------------------
// CConsole: life cycle
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_DYNAMIC(CConsole, CReferenceCount);

// The output ring has no slots until Create runs. Before that Write drops its lines, and
// AddSubSystem returns without doing anything because there is no parser.
CConsole::CConsole()
	: m_iHead(0), m_iTail(0), m_iView(0), m_bBusy(false), m_bEnabled(false), m_iHistory(0), m_Mode(MODE_BINDING),
	  m_BindingTimeStamp(-1.0), m_WriteCallbackGuard(0)
{
}

CConsole::~CConsole()
{
	try
	{
		SaveHistory();
	}
	catch (CCException&)
	{
		// The history is a convenience; a failure to store it must not stop shutdown.
	}
	m_lBindings.Clear();
	m_lStoredBindings.Clear();
	m_spBasicCommands = nullptr;
	m_spMathCommands = nullptr;
	// Created first and released last, since the command classes above were registered with it.
	m_spParser = nullptr;
}

// Stores up to HISTORY_SAVED lines, starting at m_iHistory and wrapping around the list. The keys
// are numbered from 0 without gaps because Create stops loading at the first missing number.
void CConsole::SaveHistory()
{
	CRegistry* pEnv = GetSystemEnvironment();
	if (!pEnv)
		return;
	int nHistory = m_lHistory.Len();
	int n = nHistory < int(HISTORY_SAVED) ? nHistory : int(HISTORY_SAVED);
	// Brings any m_iHistory into the range of the list: with 5 entries, -1 becomes (-1 + 5) % 5 =
	// 4. An empty list takes 0, which avoids a division by zero.
	int iStart = (nHistory > 0) ? ((m_iHistory % nHistory) + nHistory) % nHistory : 0;
	for (int i = 0; i < n; i++)
	{
		CStr Key("CON_HISTORY%d", i);
		pEnv->SetKey(Key.Str(), m_lHistory[(iStart + i) % nHistory]);
	}
}

// Resets the ring, bindings, clients and parser, so it can also be called on a console already in
// use. The parser has to exist before the command classes and the console itself are registered
// with it.
void CConsole::Create(int _nLines, CStr)
{
	// A ring keeps one slot free, so it needs two slots to hold a line at all.
	if (_nLines < 2)
		_nLines = 2;

	m_Mode = MODE_BINDING;
	m_lBindings.Clear();
	m_lStoredBindings.Clear();
	m_iHistory = 0;
	m_iHead = 0;
	m_iTail = 0;
	m_iView = 0;
	m_lOutput.Clear();
	// The ring holds one line fewer than it has slots: 100 slots keep 99 lines.
	m_lOutput.SetLen(_nLines);

	m_spParser = nullptr;
	m_spBasicCommands = nullptr;
	m_spMathCommands = nullptr;
	m_lpClients.Clear();
	m_lCommandCache.Clear();

	CParser* pParser = new CParser;
	if (!pParser)
		ThrowMemError("Create");
	m_spParser = pParser;
	CBasicCommands* pBasic = new CBasicCommands;
	if (!pBasic)
		ThrowMemError("Create");
	m_spBasicCommands = pBasic;
	CMathCommands* pMath = new CMathCommands;
	if (!pMath)
		ThrowMemError("Create");
	m_spMathCommands = pMath;
	m_spParser->RegClass(m_spBasicCommands);
	m_spParser->RegClass(m_spMathCommands);

	// The console is a client of itself, which is how its own commands reach the parser.
	AddSubSystem(this);

	CRegistry* pEnv = GetSystemEnvironment();
	if (pEnv)
	{
		m_bEnabled = pEnv->GetValuei("CON_ENABLE", 0) != 0;
		m_lHistory.Clear();
		// The loop has no upper bound and ends at the first missing key. If CON_HISTORY0,
		// CON_HISTORY1 and CON_HISTORY3 exist, two lines are loaded.
		for (int i = 0;; i++)
		{
			CStr Key("CON_HISTORY%d", i);
			if (!pEnv->Find(Key.Str()))
				break;
			m_lHistory.Add(pEnv->GetValue(Key.Str(), CStr()));
		}
	}
}

// Must be called whenever the set of registered classes changes; GetCommandList builds the list
// again when it finds it empty.
void CConsole::ParserStateChanged()
{
	m_lCommandCache.Clear();
}

void CConsole::Register(CParser& _Parser)
{
	// The argument kinds matter beyond the parser: ResolveSimpleSyntax puts quotes around an
	// argument declared str_expr and passes the other kinds on as typed.
	_Parser.RegCommand("echo<str_expr>", &CConsole::Parser_Echo, eCallType_Args, 0);
	_Parser.RegCommand("ConOut<str_expr>", &CConsole::Parser_Echo, eCallType_Args, 0);
	_Parser.RegCommand("cls", &CConsole::Parser_Cls, eCallType_Args, 0);
	_Parser.RegCommand("history", &CConsole::Parser_History, eCallType_Args, 0);
	_Parser.RegCommand("commands", &CConsole::Parser_ListCommands, eCallType_Args, 0);
	_Parser.RegCommand("help", &CConsole::Parser_ListCommands, eCallType_Args, 0);
	_Parser.RegCommand("bindlistscan", &CConsole::Parser_BindListScan, eCallType_Args, 0);
	_Parser.RegCommand("bindlist", &CConsole::Parser_BindList, eCallType_Args, 0);
	_Parser.RegCommand("showbind<str_expr>", &CConsole::Parser_ShowBind, eCallType_Args, 0);
	_Parser.RegCommand("unbind<str_expr>", &CConsole::Parser_UnBind, eCallType_Args, 0);
	_Parser.RegCommand("bind<str_expr>,<str_expr>", &CConsole::Parser_Bind, eCallType_Args, 0);
	_Parser.RegCommand("bind2<str_expr>,<str_expr>,<str_expr>", &CConsole::Parser_Bind2, eCallType_Args, 0);
	_Parser.RegCommand("bind3<str_expr>,<str_expr>,<str_expr>,<str_expr>", &CConsole::Parser_Bind3, eCallType_Args, 0);
	_Parser.RegCommand("bindrep<str_expr>,<str_expr>", &CConsole::Parser_BindRep, eCallType_Args, 0);
	_Parser.RegCommand("showbindscan<i_expr>", &CConsole::Parser_ShowBindScanCode, eCallType_Args, 0);
	_Parser.RegCommand("bindscan<i_expr>,<str_expr>", &CConsole::Parser_BindScanCode, eCallType_Args, 0);
	_Parser.RegCommand("bindscan2<i_expr>,<str_expr>,<str_expr>", &CConsole::Parser_BindScanCode2, eCallType_Args, 0);
	_Parser.RegCommand("mcc_gaf<i_expr>", &CConsole::Parser_GlobalArrayFlags, eCallType_Args, 0);
	_Parser.RegCommand("exec<str_expr>", &CConsole::Parser_ExecuteScriptFile, eCallType_Args, 0);
}

// ---------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------
void CConsole::Write(const CStr& _Line)
{
	CConsoleLock Lock;
	MRTC_ProfileScope Scope("CConsole::Write", "SYSTEMCONSOLE");

	// m_iHead is the next slot to fill and m_iTail the oldest line; equal indices mean an empty
	// ring.
	int nSlots = m_lOutput.Len();
	if (nSlots < 2)
		return;

	// Keep one slot free so that a full ring never looks empty.
	int nLines = (m_iHead - m_iTail + nSlots) % nSlots;
	// Full, so the oldest line makes room. With 4 slots, tail 1 and head 0 the count is (0 - 1 +
	// 4) % 4 = 3, which is 4 - 1; slot 1 is dropped and the tail moves to 2.
	if (nLines == nSlots - 1)
	{
		CConsoleString& Oldest = m_lOutput[m_iTail];
		// The next line must stop pointing back at a slot that is about to be reused.
		if (Oldest.m_pNext)
			Oldest.m_pNext->m_pPrev = nullptr;
		Oldest.m_pPrev = nullptr;
		Oldest.m_pNext = nullptr;
		m_iTail = (m_iTail + 1) % nSlots;
	}
	// Tested after the oldest line was dropped. In a ring of 2 slots that drop empties it, and the
	// new line must then not be linked to the slot just given up.
	bool bWasEmpty = (m_iHead == m_iTail);

	CConsoleString& Slot = m_lOutput[m_iHead];
	Slot.m_Str = _Line;
	Slot.m_Str.MakeUnique();
	Slot.m_Time = MRTC_GetTime();
	Slot.m_pPrev = nullptr;
	Slot.m_pNext = nullptr;
	if (!bWasEmpty)
	{
		// The newest line sits just before the head. With 4 slots and head 0 that is (0 - 1 + 4) %
		// 4 = 3.
		CConsoleString& Newest = m_lOutput[(m_iHead - 1 + nSlots) % nSlots];
		Slot.m_pPrev = &Newest;
		Newest.m_pNext = &Slot;
	}
	m_iHead = (m_iHead + 1) % nSlots;
	// The view moves along with the head, so a scrolled view keeps its distance from the newest
	// line.
	m_iView = (m_iView + 1) % nSlots;

	// A callback that writes to the console still gets its line into the ring, but the callbacks
	// are not run again for it. Without the guard this would recurse without end.
	if (m_WriteCallbackGuard == 0)
	{
		m_WriteCallbackGuard = 1;
		try
		{
			// Index loop: a callback may add or remove callbacks.
			for (int i = 0; i < m_lWriteCallbacks.Len(); i++)
			{
				// Copied because a callback may add another one, and a growing list may move its
				// entries.
				CWriteCallback Entry = m_lWriteCallbacks[i];
				if (Entry.m_pfnCallback)
					Entry.m_pfnCallback(_Line, Entry.m_pContext);
			}
		}
		catch (...)
		{
			// Without this reset, one throwing callback would silence the callbacks for all later
			// lines.
			m_WriteCallbackGuard = 0;
			throw;
		}
		m_WriteCallbackGuard = 0;
	}

	if (m_bBusy)
	{
		ISystemServices* pSystem = MSystem_GetServices();
		if (pSystem)
			pSystem->DoBusy(1);
	}
}

void CConsole::WriteExceptions()
{
	CConsoleLock Lock;
	MRTC_ProfileScope Scope("CConsole::WriteExceptions");

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.EXCEPTIONLOG");
	// The cast of a null pointer is null, so a missing log and an object of another type both end
	// here quietly.
	CCExceptionLog* pLog = dynamic_cast<CCExceptionLog*>(spObj.Get());
	if (!pLog)
		return;
	while (pLog->HasExceptionInfo())
	{
		CCExceptionInfo Info = pLog->PopExceptionInfo();
		// The literal is split after \xA7 because a hex escape takes in all hex digits that
		// follow, and "cf00" would become part of it.
		CStr Line = CStr("\xA7" "cf00ERROR: ") + CStr(Info.m_Message.Str()) + CStr("   (") + CStr(Info.m_Function.Str()) +
			CStr(", ") + CStr(Info.m_Location.Str()) + CStr(")");
		Write(Line);
	}
}

void CConsole::AddWriteCallback(PFN_CONSOLE_WRITECALLBACK _pfnCallback, void* _pContext)
{
	if (!_pfnCallback)
		return;
	// Reuses an entry emptied by RemoveWriteCallback before growing the list. Duplicates are not
	// looked for: a callback added twice is called twice and must be removed twice.
	for (int i = 0; i < m_lWriteCallbacks.Len(); i++)
	{
		if (!m_lWriteCallbacks[i].m_pfnCallback)
		{
			m_lWriteCallbacks[i] = CWriteCallback(_pfnCallback, _pContext);
			return;
		}
	}
	m_lWriteCallbacks.Add(CWriteCallback(_pfnCallback, _pContext));
}

void CConsole::RemoveWriteCallback(PFN_CONSOLE_WRITECALLBACK _pfnCallback, void*)
{
	for (int i = 0; i < m_lWriteCallbacks.Len(); i++)
	{
		if (m_lWriteCallbacks[i].m_pfnCallback == _pfnCallback)
		{
			// The entry is emptied, not deleted, so the entries behind it keep their index while
			// Write loops over the list. The context is ignored; the first entry with this
			// function goes.
			m_lWriteCallbacks[i] = CWriteCallback();
			return;
		}
	}
}

void CConsole::ClearOutput()
{
	CConsoleLock Lock;
	// The slots are cleared but the indices stay, so GetNumLines returns the same number as
	// before.
	for (int i = 0; i < m_lOutput.Len(); i++)
		m_lOutput[i].Clear();
}

CConsoleString* CConsole::GetOutputHead()
{
	int nSlots = m_lOutput.Len();
	if (nSlots == 0 || m_iHead == m_iTail)
		return nullptr;
	// This is the last line of the current view, which is the newest line only when the view is at
	// the end. The pointer leads into the ring, and its slot is reused once enough lines follow.
	return &m_lOutput[(m_iView - 1 + nSlots) % nSlots];
}

CConsoleString* CConsole::GetOutputTail()
{
	if (m_lOutput.Len() == 0 || m_iHead == m_iTail)
		return nullptr;
	return &m_lOutput[m_iTail];
}

int CConsole::GetNumLines() const
{
	int nSlots = m_lOutput.Len();
	if (nSlots == 0)
		return 0;
	// Adding nSlots keeps the difference from going negative: 100 slots with head 5 and tail 6
	// give 99 lines.
	return (m_iHead - m_iTail + nSlots) % nSlots;
}

// ---------------------------------------------------------------------------------
// Clients and execution
// ---------------------------------------------------------------------------------
void CConsole::AddSubSystem(CConsoleClient* _pClient)
{
	if (!_pClient || !m_spParser)
		return;
	// Listed before registration and taken out again if that throws. The search then runs from the
	// end, so an earlier entry for the same client is left in place.
	m_lpClients.Add(_pClient);
	ParserStateChanged();
	try
	{
		m_spParser->RegClass(_pClient);
	}
	catch (CCException&)
	{
		// A client whose registration failed is not registered: forget it again.
		for (int i = m_lpClients.Len() - 1; i >= 0; i--)
			if (m_lpClients[i] == _pClient)
			{
				m_lpClients.Del(i);
				break;
			}
		throw;
	}
}

void CConsole::RemoveSubSystem(CConsoleClient* _pClient)
{
	if (!_pClient || !m_spParser)
		return;
	// Comes while the client is still registered, because a script built with its commands must
	// not go on after UnRegClass.
	KillScripts();
	ParserStateChanged();
	m_spParser->UnRegClass(_pClient);
	for (int i = 0; i < m_lpClients.Len(); i++)
		if (m_lpClients[i] == _pClient)
		{
			m_lpClients.Del(i);
			break;
		}
}

// Built on first use after a change. The reference leads to the cache itself, so it must not be
// kept across a call that adds or removes a client.
const TList_Vector<CStr>& CConsole::GetCommandList()
{
	if (m_lCommandCache.Len() == 0 && m_spParser)
		m_spParser->GetCommands(m_lCommandCache);
	return m_lCommandCache;
}

// Runs one typed line. When execution throws, the command's syntax is shown as help; when
// compilation fails there is no script to run. Both ways end in WriteExceptions, which prints what
// the exception log holds.
void CConsole::ExecuteString(CStr _Line)
{
	MRTC_ProfileScope Scope("CConsole::ExecuteString");
	if (_Line.Len() == 0)
		return;

	TPtr<CScript> spScript = CompileScript(_Line, true, true);
	if (spScript)
	{
		try
		{
			int32 iInstance = spScript->NewInstance();
			spScript->Execute(iInstance);
		}
		catch (CCException&)
		{
			CStr Rest = _Line;
			CStr Word = Rest.GetStrSep(" ");
			Word.Trim();
			const TList_Vector<CStr>& lCommands = GetCommandList();
			for (int i = 0; i < lCommands.Len(); i++)
			{
				const CStr& Entry = lCommands[i];
				// A quick test for a prefix. "bind" also starts "bindlist", so the whole name is
				// compared below before the entry is accepted.
				if (Entry.Find(Word.Str()) != 0)
					continue;
				int iComma = Entry.Find(",");
				CStr Name = (iComma >= 0) ? Entry.Left(iComma) : Entry;
				Name.Trim();
				if (Name.CompareNoCase(Word) != 0)
					continue;
				// An entry has the form name, comma, syntax, and the part after the comma is
				// shown.
				Write(CStr("Syntax: ") + ((iComma >= 0) ? Entry.SubStrFrom(iComma + 1) : CStr()));
				break;
			}
		}
	}
	WriteExceptions();
}

// Tries the text as given first, so proper script code is never rewritten. If that fails and
// _bSimpleSyntax is set, the form made by ResolveSimpleSyntax gets a second try. Returns null when
// no try succeeds.
TPtr<CScript> CConsole::CompileScript(CStr _Code, bool _bWrapMain, bool _bSimpleSyntax)
{
	MRTC_ProfileScope Scope("CompileScript");
	if (!m_spParser)
		return TPtr<CScript>();

	auto Build = [&](const CStr& _Text) -> TPtr<CScript> {
		// With wrapping, echo("hi") becomes void main(){echo("hi"); }, so a typed line needs no
		// semicolon of its own.
		CStr Source = _bWrapMain ? (CStr("void main(){") + _Text + CStr("; }\n")) : _Text;
		return m_spParser->BuildScript(Source.Str(), Source.Len(), nullptr);
	};

	try
	{
		return Build(_Code);
	}
	catch (CCException&)
	{
		if (!_bSimpleSyntax)
			return TPtr<CScript>();
	}
	try
	{
		return Build(ResolveSimpleSyntax(_Code));
	}
	catch (CCException&)
	{
		return TPtr<CScript>();
	}
}

// Appends _Text to _Dest as a string literal body: backslashes and double quotes are
// escaped so the argument cannot end the literal early or change its meaning.
static void AppendQuoted(CStr& _Dest, const CStr& _Text)
{
	CStr Escaped;
	const char* p = _Text.Str();
	int Len = _Text.Len();
	int iStart = 0;
	for (int i = 0; i < Len; i++)
	{
		if (p[i] == '\\' || p[i] == '"')
		{
			Escaped = Escaped + _Text.SubStr(iStart, i - iStart) + CStr("\\");
			// The special character itself is left for the next piece. For a"b the loop adds a and
			// a backslash, then the tail "b follows, which gives a\"b.
			iStart = i;
		}
	}
	Escaped = Escaped + _Text.SubStrFrom(iStart);
	// The trailing comma separates arguments; ResolveSimpleSyntax removes the last one.
	_Dest = _Dest + CStr("\"") + Escaped + CStr("\",");
}

// Turns a line typed without quotes into script syntax with the help of the command's argument
// pattern. With the pattern <str_expr>, echo hello world becomes echo "hello world". A line with
// no argument or no usable pattern comes back as it is, apart from trimming.
CStr CConsole::ResolveSimpleSyntax(CStr _Line)
{
	_Line.Trim();
	int iBlank = _Line.Find(" ");
	if (iBlank < 0)
		return _Line;

	CStr Name = _Line.Left(iBlank);
	CStr Rest = _Line.SubStrFrom(iBlank + 1);
	Rest.Trim();
	CStr Result = Name + CStr(" ");

	CStr Pattern = GetCommandSyntax(Name);
	if (Pattern.Len() == 0)
		return _Line;

	// Each turn uses up one <kind> of the pattern and one argument of the line.
	while (Pattern.Len() > 0)
	{
		if (Pattern.Str()[0] == ',')
			Pattern = Pattern.DelLeft(1);
		if (Pattern.Len() == 0 || Pattern.Str()[0] != '<')
			break;
		int iEnd = Pattern.Find(">");
		if (iEnd < 0)
			break;
		CStr Kind = Pattern.SubStr(1, iEnd - 1);
		if (Kind == "str_expr")
		{
			// A string argument runs to the next comma and may hold spaces.
			CStr Arg = Rest.GetStrSep(",");
			AppendQuoted(Result, Arg);
		}
		else
		{
			// Other kinds end at a comma or a space. So bindscan 30 echo hi takes 30 here, and the
			// rest becomes the quoted string: bindscan 30,"echo hi".
			CStr Arg = Rest.GetStrMSep(", ");
			Result = Result + Arg + CStr(",");
		}
		Pattern = Pattern.SubStrFrom(iEnd + 1);
	}
	// Something other than a <kind> is left in the pattern, so the arguments cannot be matched and
	// the line is given back unconverted.
	if (Pattern.Len() != 0)
		return _Line;
	return Result.DelRight(1);
}

CStr CConsole::GetCommandSyntax(CStr _Name)
{
	const TList_Vector<CStr>& lCommands = GetCommandList();
	for (int i = 0; i < lCommands.Len(); i++)
	{
		const CStr& Entry = lCommands[i];
		int iComma = Entry.Find(",");
		if (iComma < 0)
			continue;
		// The entry's name must be the whole typed word: a prefix match would take
		// the pattern of "bind" for "bindscan2".
		if (!(Entry.Left(iComma) == _Name))
			continue;
		// A signature with brackets, braces or semicolons is not a plain argument list, and no
		// pattern is offered for it.
		if (Entry.FindOneOf("(){}[];") >= 0)
			return CStr();
		// Entry: name "," markup(10) signature; the signature starts with the name.
		CStr Signature = Entry.SubStrFrom(iComma + 11);
		if (Signature.Find(_Name.Str()) != 0)
			return CStr();
		// iComma equals the length of the name, so this cuts the name off the signature. For
		// "bind" it is 4, and "bind<str_expr>,<str_expr>" leaves "<str_expr>,<str_expr>".
		CStr Args = Signature.SubStrFrom(iComma);
		Args.Trim();
		return Args;
	}
	return CStr();
}

// Keeps the newest line first and each line once. Adding a to the list c, b, a gives a, c, b. Only
// a line not yet in the list can make it grow, so only then are the oldest ones dropped.
void CConsole::AddToHistory(CStr _Line)
{
	bool bFound = false;
	for (int i = 0; i < m_lHistory.Len(); i++)
		if (m_lHistory[i] == _Line)
		{
			m_lHistory.Del(i);
			bFound = true;
			break;
		}
	if (!bFound)
		while (m_lHistory.Len() >= int(HISTORY_CAPACITY))
			m_lHistory.Del(m_lHistory.Len() - 1);
	m_lHistory.Insert(0, _Line);
	// Back to the newest line, which is also where SaveHistory starts.
	m_iHistory = 0;
}

void CConsole::ClearHistory()
{
	m_lHistory.Clear();
	m_iHistory = 0;
}

// ---------------------------------------------------------------------------------
// Console commands
// ---------------------------------------------------------------------------------
void CConsole::Parser_Echo(const CScriptArgs& _Args, NumStrValue&)
{
	Write(_Args.GetStr(0));
}

void CConsole::Parser_Cls(const CScriptArgs&, NumStrValue&)
{
	Write(CStr("'cls()' is broken."));
}

void CConsole::Parser_History(const CScriptArgs&, NumStrValue&)
{
	// Copy first: the list may change while lines are written (callbacks).
	TList_Vector<CStr> lHistory;
	for (int i = 0; i < m_lHistory.Len(); i++)
		lHistory.Add(m_lHistory[i]);
	for (int i = 0; i < lHistory.Len(); i++)
		Write(lHistory[i]);
}

void CConsole::Parser_ListCommands(const CScriptArgs&, NumStrValue&)
{
	// A list of its own instead of the cache, because callbacks run by Write could change the
	// cache during the loop.
	TList_Vector<CStr> lCommands;
	if (m_spParser)
		m_spParser->GetCommands(lCommands);
	for (int i = 0; i < lCommands.Len(); i++)
		Write(lCommands[i]);
}

void CConsole::Parser_GlobalArrayFlags(const CScriptArgs& _Args, NumStrValue&)
{
	CListVectorCore::SetGlobalFlags(_Args.GetInt(0));
}

void CConsole::Parser_ExecuteScriptFile(const CScriptArgs& _Args, NumStrValue&)
{
	ExecuteScriptFile(_Args.GetStr(0));
}

// A file that does not exist gives a message on the console; nesting too deep, an oversized file
// and script errors are thrown to the caller.
void CConsole::ExecuteScriptFile(const CStr& _FileName)
{
	CStr FileName = _FileName;
	// A relative name is taken from the executable's folder; names with a drive, a
	// server prefix or a leading slash are used as they are.
	bool bAbsolute = FileName.Find(":") >= 0 || FileName.Find("\\\\") == 0 || FileName.Find("/") == 0;
	if (!bAbsolute)
	{
		// Without a system object the name stays relative and is looked up from the working
		// directory.
		ISystemServices* pSystem = MSystem_GetServices();
		if (pSystem)
			FileName = pSystem->GetExePath() + FileName;
	}

	if (!CDiskUtil::FileExists(FileName))
	{
		Write(CStr("(CConsole::Parser_ExecuteScriptFile) Invalid filename: ") + FileName);
		return;
	}
	// Stops a script that runs itself through "exec", directly or by way of another file.
	if (m_ExecDepth >= MAX_EXEC_DEPTH)
		ThrowError("Parser_ExecuteScriptFile", "Script files nested too deep.");
	Write(CStr("Executing ") + FileName);

	struct CDepth
	{
		int32& m_Depth;
		explicit CDepth(int32& _Depth) : m_Depth(_Depth) { m_Depth++; }
		// Counts down on each way out, including the early return without a parser and a throw.
		// Otherwise failed scripts would use up the depth for good.
		~CDepth() { m_Depth--; }
	} Depth(m_ExecDepth);
	try
	{
		TList_Vector<char> lText;
		{
			CCFile File;
			File.Open(FileName, FILEMODE_READ);
			int32 Len = File.Length();
			// Checked before the buffer is sized, so a negative or huge length does not reach
			// SetLen.
			if (Len < 0 || Len > MAX_EXEC_FILE_SIZE)
				ThrowError("Parser_ExecuteScriptFile", CStr("Script file too large: %s", FileName.Str()).Str());
			// One extra character for the closing zero, which BuildScript's length leaves out: a
			// 10-byte file gives 11 characters and a length of 10.
			lText.SetLen(Len + 1);
			if (Len > 0)
				File.Read(lText.GetBasePtr(), mint(Len));
			lText[Len] = 0;
			// Closed before the script runs, so the script may open the same file itself.
			File.Close();
		}
		if (!m_spParser)
			return;
		// The text is built as it stands, without the main() wrapper that CompileScript adds for
		// typed lines.
		TPtr<CScript> spScript = m_spParser->BuildScript(lText.GetBasePtr(), lText.Len() - 1, nullptr);
		if (spScript)
		{
			int32 iInstance = spScript->NewInstance();
			spScript->Execute(iInstance);
		}
	}
	catch (CCExceptionFile&)
	{
		// A file error is thrown again under this command's name with its text carried over. Other
		// exceptions pass through unchanged.
		TFStr<252> Text = MRTC_ExceptionText();
		throw CCExceptionFile(this, "Parser_ExecuteScriptFile", MRTC_LOCATION, Text.Str(), 0);
	}
}
