// The console's command-line editor and key handling: CStrEdit, the console-mode
// keys (history, completion, scrolling, running the line) and the mode toggle.
#include "Misc/MConsole.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"

namespace
{
	// Name part of a command-list entry: the text before its first ",".
	CStr CommandName(const CStr& _Entry)
	{
		int iComma = _Entry.Find(",");
		return (iComma >= 0) ? _Entry.Left(iComma) : _Entry;
	}

	// True when _Text starts with _Prefix, comparing character codes exactly.
	bool BeginsWith(const CStr& _Text, const CStr& _Prefix)
	{
		int Len = _Prefix.Len();
		return _Text.Len() >= Len && CStrBase::Compare(_Text.Left(Len), _Prefix) == 0;
	}

	// Length of the common beginning of two texts (exact comparison).
	int CommonLength(const CStr& _a, const CStr& _b)
	{
		int Len = (_a.Len() < _b.Len()) ? _a.Len() : _b.Len();
		int i = 0;
		while (i < Len && _a.GetChar(i) == _b.GetChar(i))
			i++;
		return i;
	}

	// The editor's text with blanks trimmed from both ends.
	CStr TrimmedLine(const CStrEdit& _Edit)
	{
		CStr Text = _Edit.GetStr();
		Text.Trim();
		return Text;
	}
}

// ---------------------------------------------------------------------------------
// CStrEdit
// ---------------------------------------------------------------------------------
void CStrEdit::SetStr(const CStr& _Str)
{
	m_Str = _Str;
	m_iCursor = m_Str.Len();
}

void CStrEdit::Clear()
{
	m_Str = CStr();
	m_iCursor = 0;
}

bool CStrEdit::ProcessKey(const CScanKey& _Key)
{
	int Len = m_Str.Len();
	// The cursor only ever moves within the text; keep it there whatever happened.
	if (m_iCursor < 0)
		m_iCursor = 0;
	if (m_iCursor > Len)
		m_iCursor = Len;

	if (_Key.IsASCII())
	{
		m_Str = m_Str.Insert(m_iCursor, CStr(_Key.GetASCII()));
		m_iCursor++;
		return true;
	}

	switch (_Key.GetKey16())
	{
	case CConsole::KEY_BACKSPACE:
		if (m_iCursor > 0)
		{
			m_Str = m_Str.Del(m_iCursor - 1, 1);
			m_iCursor--;
		}
		return true;
	case CConsole::KEY_LEFT:
		if (m_iCursor > 0)
			m_iCursor--;
		return true;
	case CConsole::KEY_RIGHT:
		if (m_iCursor < Len)
			m_iCursor++;
		return true;
	case CConsole::KEY_HOME:
		m_iCursor = 0;
		return true;
	case CConsole::KEY_END:
		m_iCursor = Len;
		return true;
	case CConsole::KEY_DEL:
		if (m_iCursor < Len)
			m_Str = m_Str.Del(m_iCursor, 1);
		return true;
	default:
		return false;
	}
}

// ---------------------------------------------------------------------------------
// CConsole: keys
// ---------------------------------------------------------------------------------
void CConsole::ToggleMode()
{
	if (m_Mode == MODE_BINDING)
		m_Mode = MODE_CONSOLE;
	else if (m_Mode == MODE_CONSOLE)
		m_Mode = MODE_BINDING;
}

bool CConsole::ProcessKey(const CScanKey& _Key, int _Mode)
{
	int Mode = _Mode ? _Mode : m_Mode;
	int Key16 = _Key.GetKey16();

	if (Mode == MODE_BINDING)
	{
		if (m_bEnabled && Key16 == KEY_TOGGLE)
		{
			ToggleMode();
			return true;
		}
		ProcessKeyBinding(_Key);
		return false;
	}

	if (m_CommandLine.ProcessKey(_Key))
		return true;

	switch (Key16)
	{
	case KEY_ESC:
		m_CommandLine.Clear();
		return true;

	case KEY_RETURN:
	{
		CStr Line = m_CommandLine.GetStr();
		AddToHistory(Line);
		m_CommandLine.Clear();
		ExecuteString(Line);
		return true;
	}

	case KEY_TAB:
		CompleteCommand();
		return true;

	case KEY_BACKCOMPLETE:
		CompleteCommandBackward();
		return true;

	case KEY_TOGGLE:
		if (!m_bEnabled)
			return false;
		ToggleMode();
		return true;

	case KEY_UP:
	{
		int n = m_lHistory.Len();
		if (n > 0)
		{
			// The position sits between entries: UP shows the entry at it, then moves on.
			int i = ((m_iHistory % n) + n) % n;
			m_CommandLine.SetStr(m_lHistory[i]);
			m_iHistory = (i + 1) % n;
		}
		return true;
	}

	case KEY_DOWN:
	{
		int n = m_lHistory.Len();
		if (n > 0)
		{
			int i = ((m_iHistory % n) + n) % n;
			m_iHistory = (i == 0) ? n - 1 : i - 1;
			m_CommandLine.SetStr(m_lHistory[m_iHistory]);
		}
		return true;
	}

	case KEY_PAGEUP:
		ScrollView(true);
		return true;

	case KEY_PAGEDOWN:
		ScrollView(false);
		return true;

	default:
		return false;
	}
}

void CConsole::ScrollView(bool _bUp)
{
	// Write moves the view from any thread under the global lock.
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	int nSlots = m_lOutput.Len();
	if (nSlots < 2 || m_iHead == m_iTail)
		return; // nothing written: there is no line to show

	int iOldestView = (m_iTail + 1) % nSlots; // the view whose bottom line is the oldest
	for (int i = 0; i < int(SCROLL_STEP); i++)
	{
		if (_bUp)
		{
			if (m_iView == iOldestView)
				break;
			m_iView = (m_iView - 1 + nSlots) % nSlots;
		}
		else
		{
			if (m_iView == m_iHead)
				break;
			m_iView = (m_iView + 1) % nSlots;
		}
	}
}

void CConsole::CompleteCommand()
{
	CStr Prefix = TrimmedLine(m_CommandLine);

	// A copy: the written lines run callbacks, which may change the commands and so
	// empty the cache.
	TList_Vector<CStr> lCommands;
	{
		const TList_Vector<CStr>& lCache = GetCommandList();
		for (int i = 0; i < lCache.Len(); i++)
			lCommands.Add(lCache[i]);
	}

	int nMatches = 0;
	int iFirst = -1;
	CStr FirstName;
	int Common = 0;
	for (int i = 0; i < lCommands.Len(); i++)
	{
		const CStr& Entry = lCommands[i];
		if (Prefix.Len() && !BeginsWith(Entry, Prefix))
			continue;
		nMatches++;
		if (nMatches == 1)
		{
			iFirst = i;
			FirstName = CommandName(Entry);
			Common = FirstName.Len();
			continue;
		}
		if (nMatches == 2)
			ConsoleWrite(lCommands[iFirst]);
		ConsoleWrite(Entry);
		int Shared = CommonLength(FirstName, CommandName(Entry));
		if (Shared < Common)
			Common = Shared;
	}

	if (nMatches == 1)
		m_CommandLine.SetStr(FirstName + CStr(" "));
	else if (nMatches > 1 && Common > Prefix.Len())
		m_CommandLine.SetStr(FirstName.Left(Common));
}

void CConsole::CompleteCommandBackward()
{
	CStr Text = TrimmedLine(m_CommandLine);
	const TList_Vector<CStr>& lCommands = GetCommandList();
	for (int i = 0; i < lCommands.Len(); i++)
	{
		const CStr& Entry = lCommands[i];
		if (!BeginsWith(Entry, Text))
			continue;
		CStr Name = CommandName(Entry);
		if (CStrBase::Compare(Name, Text) != 0)
			continue;
		if (i > 0)
		{
			CStr Previous = CommandName(lCommands[i - 1]);
			Previous.Trim();
			m_CommandLine.SetStr(Previous + CStr(" "));
		}
		return;
	}
}
