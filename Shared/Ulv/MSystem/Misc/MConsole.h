// The console: the engine's command line and message sink. One instance per process,
// registered as "SYSTEM.CONSOLE". It keeps a ring of output lines, a history of
// entered lines (saved to the environment as "CON_HISTORY%d"), the script parser that
// holds every registered command, and the key bindings that run small scripts on key
// events.
//
// Threads: Write and WriteExceptions take the object manager's global lock, so any
// thread may write lines. Everything else runs on the main thread.
#ifndef MCONSOLE_H
#define MCONSOLE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"
#include "Misc/MScript.h"
#include "Misc/MInput_Scankey.h"

class CConsole;
class CBasicCommands;
class CMathCommands;

// ---------------------------------------------------------------------------------
// CConsoleClient: a script client that registers its commands with the console.
// ---------------------------------------------------------------------------------
class CConsoleClient : public CScriptClient
{
	MRTC_DECLARE;

public:
	// Finds "SYSTEM.CONSOLE" and adds this client to it (its Register runs). Throws
	// CCException "No console available." when there is none. The console does not
	// own the client; the client must remove itself before it is destroyed.
	virtual void AddToConsole();
	// Finds "SYSTEM.CONSOLE" ("No console available." when none) and removes this
	// client and its commands.
	virtual void RemoveFromConsole();
};

// ---------------------------------------------------------------------------------
// CConsoleString: one slot of the output ring. The links point into the ring (not
// owned) and are null at the ends of the chain.
// ---------------------------------------------------------------------------------
class CConsoleString : public CReferenceCount
{
public:
	CStr m_Str;					// the line's text
	fp64 m_Time;				// seconds of the system timer when written
	CConsoleString* m_pPrev;	// next older line, or null
	CConsoleString* m_pNext;	// next newer line, or null

	CConsoleString() : m_Time(0.0), m_pPrev(nullptr), m_pNext(nullptr) {}
	// Empty text, time 0, null links.
	void Clear()
	{
		m_Str = CStr();
		m_Time = 0.0;
		m_pPrev = nullptr;
		m_pNext = nullptr;
	}
};

// ---------------------------------------------------------------------------------
// CStrEdit: a single-line text editor driven by key events. The cursor is the
// character index before which typing inserts, 0 to the text length.
// ---------------------------------------------------------------------------------
class CStrEdit : public CObj
{
	CStr m_Str;
	int32 m_iCursor;

public:
	// Empty text, cursor 0.
	CStrEdit() : m_iCursor(0) {}

	// Replaces the text (a copy of _Str) and puts the cursor at its end.
	void SetStr(const CStr& _Str);
	// Empty text, cursor 0.
	void Clear();
	// The text (shares the editor's string block; the editor copies before changing it).
	CStr GetStr() const { return m_Str; }
	// The cursor position, 0 to GetStr().Len().
	int GetCursorPos() const { return m_iCursor; }

	// Edits the line with one key event: a printable ASCII character (32 to 126) is
	// inserted at the cursor; BACKSPACE, DEL, LEFT, RIGHT, HOME and END (matched on
	// the low 16 bits of the scan key, so released, repeated and shifted events do
	// not match) delete and move. Returns true when the key was used.
	bool ProcessKey(const CScanKey& _Key);
};

// Function told about every written line; _pContext is the pointer given at
// registration.
typedef void (*PFN_CONSOLE_WRITECALLBACK)(const CStr& _Line, void* _pContext);

// ---------------------------------------------------------------------------------
// CConsole
// ---------------------------------------------------------------------------------
class CConsole : public CConsoleClient
{
	MRTC_DECLARE;

public:
	enum
	{
		MODE_CONSOLE = 1, // keys edit the command line
		MODE_BINDING = 2, // keys run bindings

		DEFAULT_LINES = 1024,
		HISTORY_CAPACITY = 32,
		HISTORY_SAVED = 10,
		SCROLL_STEP = 10,
	};

	// Codes of the keys the console handles (low 16 bits of the scan key).
	enum
	{
		KEY_ESC = 0x01,
		KEY_BACKSPACE = 0x0E,
		KEY_TAB = 0x0F,
		KEY_RETURN = 0x1C,
		KEY_TOGGLE = 0x29, // PARAGRAPH: switches between console and binding mode
		KEY_HOME = 0x147,
		KEY_UP = 0x148,
		KEY_PAGEUP = 0x149,
		KEY_LEFT = 0x14B,
		KEY_RIGHT = 0x14D,
		KEY_END = 0x14F,
		KEY_DOWN = 0x150,
		KEY_PAGEDOWN = 0x151,
		KEY_DEL = 0x153,
		KEY_BACKCOMPLETE = 0x10F, // completion backward through the command list
	};

	// Bits of a binding's pending word and the script types of StartBinding.
	enum
	{
		BIND_DOWN = 1,
		BIND_UP = 2,
		BIND_REPEAT = 4,
	};

	// A write callback entry; a null function marks a free entry.
	class CWriteCallback
	{
	public:
		PFN_CONSOLE_WRITECALLBACK m_pfnCallback;
		void* m_pContext;

		CWriteCallback() : m_pfnCallback(nullptr), m_pContext(nullptr) {}
		CWriteCallback(PFN_CONSOLE_WRITECALLBACK _pfn, void* _pContext) : m_pfnCallback(_pfn), m_pContext(_pContext) {}
	};

	// One script of a key binding.
	class CKeyBindScript
	{
	public:
		CStr m_Script;			 // the text as typed in the bind command
		TPtr<CScript> m_spScript; // compiled "bindmain", null until compiled or on failure
		int32 m_iInstance;		 // instance of m_spScript, 0 when none
		fp64 m_Time;			 // time of the starting key event, +0.05 per run
		NumStrValue m_Arg0;		 // x of the starting event
		NumStrValue m_Arg1;		 // y of the starting event

		CKeyBindScript() : m_iInstance(0), m_Time(0.0) {}
		// Sets the text and drops the compiled script, the instance and the time.
		void SetScript(const CStr& _Script);
		// Drops the compiled script and its instance.
		void Drop();
	};

	// A key binding: three scripts, the scan key and the running bits.
	class CKeyBind : public CReferenceCount
	{
	public:
		CKeyBindScript m_Down;
		CKeyBindScript m_Up;
		CKeyBindScript m_Repeat;
		int32 m_ScanKey;  // 32-bit scan key (see MInput_Scankey.h)
		int32 m_Pending;  // BIND_DOWN, BIND_UP, BIND_REPEAT: scripts running

		CKeyBind() : m_ScanKey(0), m_Pending(0) {}
		// The script of a type bit (BIND_DOWN, BIND_UP or BIND_REPEAT); null otherwise.
		CKeyBindScript* GetScript(int _Bit);
	};

	// Fields (in this order).
	TList_Vector<CConsoleString> m_lOutput; // the output ring; length set by Create
	int32 m_iHead;							// slot of the next written line
	int32 m_iTail;							// slot of the oldest line (== head: empty)
	int32 m_iView;							// one past the bottom line shown
	bool m_bBusy;							// every write pumps the system
	bool m_bEnabled;						// "CON_ENABLE"
	CStrEdit m_CommandLine;					// the line being typed
	TList_Vector<CConsoleClient*> m_lpClients; // registered clients; not owned
	TList_Vector<CStr> m_lHistory;			// newest at 0, at most HISTORY_CAPACITY
	int32 m_iHistory;						// browse position
	int32 m_Mode;							// MODE_CONSOLE or MODE_BINDING
	TList_Vector<CStr> m_lCommandCache;		// CParser::GetCommands, fetched on demand
	TList_Vector<CKeyBind> m_lBindings;		// active bindings, searched from the front
	TList_Vector<CKeyBind> m_lStoredBindings; // set aside by StoreBinding
	fp64 m_BindingTimeStamp;				// time of the running binding script, or -1
	TList_Vector<CWriteCallback> m_lWriteCallbacks;
	int32 m_WriteCallbackGuard;				// non-zero while callbacks run
	TPtr<CParser> m_spParser;
	int32 m_ExecDepth = 0; // script files now being run by "exec", one inside the other
	TPtr<CBasicCommands> m_spBasicCommands;
	TPtr<CMathCommands> m_spMathCommands;

	// Construction and life cycle ---------------------------------------------------

	// Empty ring of length 0, mode 2, no parser.
	CConsole();
	// Saves the history to the environment of "SYSTEM" (when present), then releases
	// everything.
	~CConsole();

	// Sets up the ring of _nLines slots (a count below 2 gives 2: one slot always stays free),
	// the parser with the language's statements and maths functions, the console's
	// commands, and reads "CON_ENABLE" and the history from the environment. The name
	// is not used. CCExceptionMemory from "Create" when an allocation fails.
	virtual void Create(int _nLines, CStr _Name);
	// Empties the command-list cache.
	virtual void ParserStateChanged();
	// Registers the console commands.
	void Register(CParser& _Parser) override;

	void SetMode(int _Mode) { m_Mode = _Mode; }
	int GetMode() const { return m_Mode; }
	bool IsEnabled() const { return m_bEnabled; }
	CParser* GetParser() const { return m_spParser; }
	// The command-line editor; lives as long as the console.
	CStrEdit& GetCommandLineEdit() { return m_CommandLine; }

	// Keys ----------------------------------------------------------------------------

	// Handles one key event. _Mode 0 uses the console's own mode; any other value is
	// used for this call only (MODE_BINDING binding mode, anything else console mode).
	// Binding mode: the toggle key switches modes when the console is enabled (true);
	// any other key goes to the bindings (false). Console mode: the editor gets the
	// key first; then ESC, RETURN (history and run), TAB and backward completion,
	// the toggle key (only when enabled), UP/DOWN history browsing and PAGEUP/PAGEDOWN
	// scrolling. Returns true when the key was used.
	bool ProcessKey(const CScanKey& _Key, int _Mode = 0);
	// TAB: completes the command line's trimmed text against the command list; with
	// several matches writes them (ConsoleWrite) and extends the line to their common
	// beginning.
	void CompleteCommand();
	// Backward completion: when the trimmed line names a command exactly, the line
	// becomes the name of the command before it in the list.
	void CompleteCommandBackward();
	// Moves the view up to SCROLL_STEP lines toward the oldest line (_bUp) or toward
	// the newest. Holds the global lock (writers move the view too).
	void ScrollView(bool _bUp);
	// Switches the console's mode between MODE_CONSOLE and MODE_BINDING; other values
	// stay.
	void ToggleMode();

	// Output ------------------------------------------------------------------------

	// Appends one line (not split or wrapped). Holds the global lock; callbacks run
	// (not for lines they write themselves); with busy on, pumps "SYSTEM" (DoBusy(1)).
	// Does nothing before Create.
	void Write(const CStr& _Line);
	// Moves pending entries of "SYSTEM.EXCEPTIONLOG" to the output as
	// "\xA7cf00ERROR: " lines. Holds the global lock.
	void WriteExceptions();
	// Stores the pair in the first free entry or appends it. A null function is
	// ignored.
	void AddWriteCallback(PFN_CONSOLE_WRITECALLBACK _pfnCallback, void* _pContext);
	// Frees the first entry with that function (the context is not compared).
	void RemoveWriteCallback(PFN_CONSOLE_WRITECALLBACK _pfnCallback, void* _pContext);
	void EnableBusy(bool _bBusy) { m_bBusy = _bBusy; }
	// Blanks every slot; head, tail and view stay.
	void ClearOutput();
	// The bottom line of the view (the slot before the view index), null when empty.
	CConsoleString* GetOutputHead();
	// The oldest line, null when empty.
	CConsoleString* GetOutputTail();
	// Number of lines the ring holds (at most length - 1).
	int GetNumLines() const;

	// Commands and execution --------------------------------------------------------

	// Registers the client's commands with the parser (its Register runs) and appends
	// it to the client list; the client is not owned.
	void AddSubSystem(CConsoleClient* _pClient);
	// Stops running binding scripts and unregisters the client.
	void RemoveSubSystem(CConsoleClient* _pClient);
	// Compiles and runs one line; errors are shown as "Syntax: " hints and
	// "\xA7cf00ERROR: " lines. No exception leaves it.
	void ExecuteString(CStr _Line);
	// Compiles code (wrapped in "void main(){...; }" when _bWrapMain); on failure and
	// with _bSimpleSyntax, retries with ResolveSimpleSyntax. Null on failure; never
	// throws a CCException.
	TPtr<CScript> CompileScript(CStr _Code, bool _bWrapMain, bool _bSimpleSyntax);
	// Rewrites "name arg1, arg2" into a call "name \"arg1\",arg2" following the
	// command's argument slots; string arguments are quoted with \ and " escaped.
	// Returns the trimmed line unchanged when the form does not apply.
	CStr ResolveSimpleSyntax(CStr _Line);
	// The argument part of the signature of the command whose name equals _Name
	// exactly; empty when there is none or the signature holds any of "(){}[];".
	CStr GetCommandSyntax(CStr _Name);
	// Fills (when empty) and returns the command-list cache.
	const TList_Vector<CStr>& GetCommandList();
	// Moves an equal entry to the front, or inserts it dropping the oldest beyond 32.
	void AddToHistory(CStr _Line);
	void ClearHistory();

	// Key bindings ------------------------------------------------------------------

	// The first active binding with exactly that scan key, or null. The pointer stays
	// valid until the binding list changes.
	CKeyBind* FindBinding(int _ScanKey);
	// Removes active bindings with the same key, then appends a copy.
	void AddBinding(const CKeyBind& _Bind);
	// Compiles the binding's scripts and marks the one of _Type (BIND_DOWN, BIND_UP,
	// BIND_REPEAT) as running with the event's x, y and the given time.
	void StartBinding(CKeyBind* _pBind, int _Type, fp64 _Time, const CScanKey& _Key);
	// Runs the binding's pending scripts once each (down, up, repeat).
	void ExecuteBinding(CKeyBind* _pBind);
	// Runs one script of the binding once; clears its bit when it ends or throws.
	void ExecuteBinding(CKeyBind* _pBind, CKeyBindScript& _Script, int _Bit);
	// Clears the pending bits and drops the compiled scripts.
	void StopBinding(CKeyBind* _pBind);
	// Compiles the script of a binding (nothing if empty or compiled already).
	void CompileBindScript(CKeyBindScript& _Script);
	// ExecuteBinding on every active binding; lets waiting scripts continue.
	void ExecuteScripts();
	// StopBinding on every active binding.
	void KillScripts();
	// CScript::FreeTempAllocations on every compiled binding script.
	void FreeTempAllocations();
	fp64 GetBindingTimeStamp() const { return m_BindingTimeStamp; }
	// Moves the binding of exactly that key to the stored list (logged).
	void StoreBinding(int _ScanKey);
	// Moves the first stored binding of that key back (logged), replacing any active.
	void RestoreBinding(int _ScanKey);
	// Binding-mode dispatch of one key event: starts and runs the matching binding's
	// scripts. Always returns false (the caller may pass the key on).
	bool ProcessKeyBinding(const CScanKey& _Key);

	// Console command handlers ------------------------------------------------------
	void Parser_Echo(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_Cls(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_History(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_ListCommands(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_BindListScan(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_BindList(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_ShowBind(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_UnBind(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_Bind(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_Bind2(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_Bind3(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_BindRep(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_ShowBindScanCode(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_BindScanCode(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_BindScanCode2(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_GlobalArrayFlags(const CScriptArgs& _Args, NumStrValue& _Result);
	void Parser_ExecuteScriptFile(const CScriptArgs& _Args, NumStrValue& _Result);

	// The binding commands' work with plain arguments.
	void Bind3(const CStr& _Key, const CStr& _Down, const CStr& _Up, const CStr& _Repeat);
	void BindScanCode2(int _ScanKey, const CStr& _Down, const CStr& _Up);
	void UnBind(const CStr& _Key);
	// "exec": runs a script file (relative names against the executable's folder).
	// Files that exec files nest at most MAX_EXEC_DEPTH deep; deeper (a file that execs
	// itself) raises "Script files nested too deep." instead of running out of stack.
	void ExecuteScriptFile(const CStr& _FileName);
	enum
	{
		MAX_EXEC_DEPTH = 16,
	};

	// Scan key of a key name ("+" combinations allowed); 0 when invalid.
	static int ResolveKeyName(const CStr& _Name, bool _bAlwaysComb);

protected:
	// Index of the first binding with exactly that key in the list, -1 when none.
	static int FindBindingIndex(const TList_Vector<CKeyBind>& _lBindings, int _ScanKey);
	// Saves the history to the environment.
	void SaveHistory();
	// True when the pointer is an element of the active binding list.
	bool IsActiveBinding(const CKeyBind* _pBind) const;
};

#endif
