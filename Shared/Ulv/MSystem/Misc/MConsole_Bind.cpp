// Key bindings of the console: keys (or "+" combinations) tied to down, up and repeat
// scripts compiled as "bindmain(arg0, arg1)" and run as their own script instances.
#include "Misc/MConsole.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

// Seconds a binding script's time advances per run.
static const fp64 BIND_RUN_STEP = 0.05;

// ---------------------------------------------------------------------------------
// Binding records
// ---------------------------------------------------------------------------------
void CConsole::CKeyBindScript::SetScript(const CStr& _Script)
{
	// Leaves m_Pending of the owning binding alone, so callers that replace a text in an existing
	// binding also stop it or clear its bits. The arguments stay too; StartBinding sets them
	// before a run.
	m_Script = _Script;
	m_spScript = nullptr;
	m_iInstance = 0;
	m_Time = 0.0;
}

void CConsole::CKeyBindScript::Drop()
{
	// The text and the time stay. Since CompileBindScript skips a script only while m_spScript is
	// set, the next start builds it again from the text with a new instance.
	m_spScript = nullptr;
	m_iInstance = 0;
}

CConsole::CKeyBindScript* CConsole::CKeyBind::GetScript(int _Bit)
{
	// Takes exactly one bit: 4 gives the repeat script, while a combined word such as 3 (down and
	// up) gives null.
	switch (_Bit)
	{
	case BIND_DOWN: return &m_Down;
	case BIND_UP: return &m_Up;
	case BIND_REPEAT: return &m_Repeat;
	default: return nullptr;
	}
}

// ---------------------------------------------------------------------------------
// Lookup and lists
// ---------------------------------------------------------------------------------
int CConsole::FindBindingIndex(const TList_Vector<CKeyBind>& _lBindings, int _ScanKey)
{
	for (int i = 0; i < _lBindings.Len(); i++)
		if (_lBindings[i].m_ScanKey == _ScanKey)
			return i;
	return -1;
}

CConsole::CKeyBind* CConsole::FindBinding(int _ScanKey)
{
	int i = FindBindingIndex(m_lBindings, _ScanKey);
	return (i >= 0) ? &m_lBindings[i] : nullptr;
}

void CConsole::AddBinding(const CKeyBind& _Bind)
{
	// Copy first: _Bind may live in one of the lists changed below.
	CKeyBind Copy = _Bind;
	// Runs from the back so that a deletion does not shift entries still to be checked.
	for (int i = m_lBindings.Len() - 1; i >= 0; i--)
		if (m_lBindings[i].m_ScanKey == Copy.m_ScanKey)
			m_lBindings.Del(i);
	m_lBindings.Add(Copy);
}

int CConsole::ResolveKeyName(const CStr& _Name, bool _bAlwaysComb)
{
	// Names such as "a+b" need the combination lookup. With _bAlwaysComb, single names go through
	// it as well.
	if (_bAlwaysComb || _Name.Find("+") >= 0)
		return CScanKey::GetScanKey32Comb(_Name);
	return CScanKey::GetScanKey32(_Name);
}

// ---------------------------------------------------------------------------------
// Compiling and running
// ---------------------------------------------------------------------------------
void CConsole::CompileBindScript(CKeyBindScript& _Script)
{
	// An existing compiled script is kept, so calling this before each start or run costs little.
	// A text that failed to compile has no script and is tried again on the next call.
	if (_Script.m_Script.Len() == 0 || _Script.m_spScript || !m_spParser)
		return;
	// The added "; " closes a last statement typed without a semicolon, and an extra one is just
	// an empty statement. The event's x and y reach the script as arg0 and arg1.
	CStr Source = CStr("void bindmain(int arg0, int arg1){") + _Script.m_Script + CStr("; }\n");
	try
	{
		TPtr<CScript> spScript = m_spParser->BuildScript(Source.Str(), Source.Len(), nullptr);
		_Script.m_spScript = spScript;
		// Instance 0 means nothing can run; StartBinding refuses such a script and ExecuteBinding
		// ends it.
		_Script.m_iInstance = spScript ? spScript->NewInstance() : 0;
	}
	catch (CCException&)
	{
		// The error is in the exception log; the script simply never starts.
		_Script.m_spScript = nullptr;
		_Script.m_iInstance = 0;
	}
}

void CConsole::StartBinding(CKeyBind* _pBind, int _Type, fp64 _Time, const CScanKey& _Key)
{
	MRTC_ProfileScope Scope("CConsole::StartBinding", "SYSTEMCONSOLE");
	if (!_pBind)
		return;
	CompileBindScript(_pBind->m_Down);
	CompileBindScript(_pBind->m_Up);
	CompileBindScript(_pBind->m_Repeat);

	CKeyBindScript* pScript = _pBind->GetScript(_Type);
	// A script still running from an earlier event is not restarted: it keeps its first arguments
	// and its own clock, and the new event is ignored for this type.
	if (!pScript || !pScript->m_iInstance || (_pBind->m_Pending & _Type))
		return;
	// Only marks the script; nothing runs until ExecuteBinding. The binding list is therefore not
	// changed by the script itself between this call and that one.
	_pBind->m_Pending |= _Type;
	pScript->m_Arg0 = NumStrValue::FromInt(_Key.GetPosX());
	pScript->m_Arg1 = NumStrValue::FromInt(_Key.GetPosY());
	pScript->m_Time = _Time;
}

void CConsole::ExecuteBinding(CKeyBind* _pBind)
{
	// Idle bindings leave here, before any compiling, which keeps the regular pass of
	// ExecuteScripts cheap.
	if (!_pBind || !_pBind->m_Pending)
		return;
	CompileBindScript(_pBind->m_Down);
	CompileBindScript(_pBind->m_Up);
	CompileBindScript(_pBind->m_Repeat);

	// A running script may change the binding list (rebind or unbind its own key), so a
	// binding of the list is looked up again by its key before each further script.
	bool bInList = IsActiveBinding(_pBind);
	// Read now, because after the first script _pBind may point at a deleted or moved element.
	int32 ScanKey = _pBind->m_ScanKey;
	const int lBits[3] = {BIND_DOWN, BIND_UP, BIND_REPEAT};
	CKeyBind* pBind = _pBind;
	for (int i = 0; i < 3; i++)
	{
		if (i > 0 && bInList)
			pBind = FindBinding(ScanKey);
		if (!pBind)
			return;
		// The bits are read afresh on each turn, so a script that was stopped or started by the
		// one before it is seen in its new state.
		if (pBind->m_Pending & lBits[i])
			ExecuteBinding(pBind, *pBind->GetScript(lBits[i]), lBits[i]);
	}
}

bool CConsole::IsActiveBinding(const CKeyBind* _pBind) const
{
	// Tests whether the address lies within the vector's storage, one past the last element
	// excluded. It must be asked before a script runs, as a change to the list can move that
	// storage.
	const CKeyBind* pBase = m_lBindings.GetBasePtr();
	return pBase && _pBind >= pBase && _pBind < pBase + m_lBindings.Len();
}

void CConsole::ExecuteBinding(CKeyBind* _pBind, CKeyBindScript& _Script, int _Bit)
{
	MRTC_ProfileScope Scope("CConsole::ExecuteBinding");
	// The script sees the time before the step. A key event at 10.0 gives 10.0 on the first run,
	// 10.05 on the second and 10.10 on the third, however much real time passes between runs.
	m_BindingTimeStamp = _Script.m_Time;
	_Script.m_Time += BIND_RUN_STEP;

	// A pending bit without a compiled script (it failed to compile afresh) has
	// nothing to run: it ends here.
	if (!_Script.m_spScript || !_Script.m_iInstance)
	{
		_pBind->m_Pending &= ~_Bit;
		m_BindingTimeStamp = -1.0;
		return;
	}

	// Keep the script alive while it runs: the script may rebind its own key.
	TPtr<CScript> spScript = _Script.m_spScript;
	// Key, list membership and arguments are copied while _pBind and _Script are still valid;
	// after Execute neither may be used for a binding of the list.
	int32 ScanKey = _pBind->m_ScanKey;
	bool bInList = IsActiveBinding(_pBind);
	NumStrValue lArgs[2] = {_Script.m_Arg0, _Script.m_Arg1};
	bool bDone = false;
	bool bFailed = false;
	try
	{
		// False means the script is waiting. Its bit then stays set, and a later ExecuteScripts
		// continues the same instance.
		bDone = spScript->Execute(_Script.m_iInstance, "bindmain", lArgs, 2, nullptr);
	}
	catch (CCException&)
	{
		bFailed = true;
	}

	// The script may have changed the binding list; find the binding again by its
	// script object before touching it. A binding outside the list is the caller's.
	CKeyBind* pBind = nullptr;
	CKeyBindScript* pScript = nullptr;
	if (!bInList)
	{
		pBind = _pBind;
		pScript = &_Script;
	}
	for (int i = 0; bInList && i < m_lBindings.Len() && !pBind; i++)
	{
		CKeyBindScript* p = m_lBindings[i].GetScript(_Bit);
		// The key alone is not enough: if the script rebound its own key, the entry found there
		// holds a different script object, and its state must not be touched on behalf of the old
		// one.
		if (m_lBindings[i].m_ScanKey == ScanKey && p && p->m_spScript.Get() == spScript.Get())
		{
			pBind = &m_lBindings[i];
			pScript = p;
		}
	}

	if (bFailed)
	{
		Write(CStr("\xA7" "cf80WARNING: Binding (%d) for scan %d raised an exception.", _Bit, ScanKey));
		if (pScript)
			pScript->Drop();
		if (pBind)
			pBind->m_Pending &= ~_Bit;
	}
	else if (bDone && pBind)
		pBind->m_Pending &= ~_Bit;

	// -1 tells GetBindingTimeStamp callers that no binding script is running.
	m_BindingTimeStamp = -1.0;
}

void CConsole::StopBinding(CKeyBind* _pBind)
{
	if (!_pBind)
		return;
	_pBind->m_Pending = 0;
	_pBind->m_Down.Drop();
	_pBind->m_Up.Drop();
	_pBind->m_Repeat.Drop();
}

void CConsole::ExecuteScripts()
{
	// Index loop: a script may add or remove bindings.
	for (int i = 0; i < m_lBindings.Len(); i++)
		ExecuteBinding(&m_lBindings[i]);
}

void CConsole::KillScripts()
{
	// The texts and bindings stay, so the next matching key event compiles and starts the scripts
	// anew.
	for (int i = 0; i < m_lBindings.Len(); i++)
		StopBinding(&m_lBindings[i]);
}

void CConsole::FreeTempAllocations()
{
	for (int i = 0; i < m_lBindings.Len(); i++)
	{
		CKeyBind& Bind = m_lBindings[i];
		// Steps through 1, 2 and 4, the three script bits.
		for (int Bit = BIND_DOWN; Bit <= BIND_REPEAT; Bit <<= 1)
		{
			CKeyBindScript* pScript = Bind.GetScript(Bit);
			if (pScript && pScript->m_spScript)
				pScript->m_spScript->FreeTempAllocations();
		}
	}
}

void CConsole::StoreBinding(int _ScanKey)
{
	int i = FindBindingIndex(m_lBindings, _ScanKey);
	if (i < 0)
		return;
	// The copy carries the pending bits, the compiled script and its instance. A waiting script
	// pauses while stored, since ExecuteScripts walks only the active list, and can continue after
	// RestoreBinding.
	CKeyBind Copy = m_lBindings[i];
	Write(CStr("Storing binding <scan %X, down '%s', up '%s', rep '%s'>", _ScanKey, Copy.m_Down.m_Script.Str(),
		Copy.m_Up.m_Script.Str(), Copy.m_Repeat.m_Script.Str()));
	m_lBindings.Del(i);
	// Appended without removing an earlier stored binding of the same key; RestoreBinding takes
	// the oldest of them first.
	m_lStoredBindings.Add(Copy);
}

void CConsole::RestoreBinding(int _ScanKey)
{
	int i = FindBindingIndex(m_lStoredBindings, _ScanKey);
	if (i < 0)
		return;
	CKeyBind Copy = m_lStoredBindings[i];
	Write(CStr("Restoring binding <scan %X, down '%s', up '%s', rep '%s'>", _ScanKey, Copy.m_Down.m_Script.Str(),
		Copy.m_Up.m_Script.Str(), Copy.m_Repeat.m_Script.Str()));
	m_lStoredBindings.Del(i);
	AddBinding(Copy);
}

bool CConsole::ProcessKeyBinding(const CScanKey& _Key)
{
	int32 k = int32(_Key.m_ScanKey32);
	const int32 lKeys[4] = {
		k & ~(SCANKEY_REPEAT | SCANKEY_AXIS),
		k & ~(SCANKEY_REPEAT | SCANKEY_UP | SCANKEY_AXIS),
		k & 0x3FFF,
		k & SCANKEY_CODEMASK,
	};
	// The candidates go from the most exact key to the plainest, and the first with a binding
	// wins, so a binding for a key with modifier bits comes before one for the bare key. The third
	// keeps bits 0 to 13: 0x414B becomes 0x14B.
	int iBind = -1;
	for (int i = 0; i < 4 && iBind < 0; i++)
		iBind = FindBindingIndex(m_lBindings, lKeys[i]);
	if (iBind < 0)
		return false;

	CKeyBind* pBind = &m_lBindings[iBind];
	// Placed before the SCANKEY_REPEAT test, so the first press starts this script as well as the
	// repeats that follow. With a down script too, m_Pending becomes 1 | 4 = 5, and ExecuteBinding
	// runs down before repeat.
	if (pBind->m_Repeat.m_Script.Len())
		StartBinding(pBind, BIND_REPEAT, _Key.m_Time, _Key);
	if (!(k & SCANKEY_REPEAT))
	{
		if (k & SCANKEY_UP)
		{
			if (pBind->m_Up.m_Script.Len())
				StartBinding(pBind, BIND_UP, _Key.m_Time, _Key);
		}
		else if (pBind->m_Down.m_Script.Len())
			StartBinding(pBind, BIND_DOWN, _Key.m_Time, _Key);
	}
	// Gives the started scripts their first run within the key event itself; it also continues
	// scripts of this binding still pending from earlier events.
	ExecuteBinding(pBind);
	return false;
}

// ---------------------------------------------------------------------------------
// Binding commands
// ---------------------------------------------------------------------------------
void CConsole::Bind3(const CStr& _Key, const CStr& _Down, const CStr& _Up, const CStr& _Repeat)
{
	int ScanKey = ResolveKeyName(_Key, false);
	if (!ScanKey)
	{
		ConsoleWriteL(CStr("Invalid key '") + _Key + CStr("'"));
		return;
	}
	int i = FindBindingIndex(m_lBindings, ScanKey);
	// Binding a key to three empty texts removes its binding.
	if (!_Down.Len() && !_Up.Len() && !_Repeat.Len())
	{
		if (i >= 0)
			m_lBindings.Del(i);
		return;
	}
	if (i >= 0)
	{
		CKeyBind* pBind = &m_lBindings[i];
		// Must come before the new texts are set, so that no bit of the old scripts stays pending
		// and starts the new ones without a key event.
		StopBinding(pBind);
		pBind->m_Down.SetScript(_Down);
		pBind->m_Up.SetScript(_Up);
		pBind->m_Repeat.SetScript(_Repeat);
		pBind->m_Pending = 0;
		CompileBindScript(pBind->m_Down);
		CompileBindScript(pBind->m_Up);
		CompileBindScript(pBind->m_Repeat);
	}
	else
	{
		CKeyBind Bind;
		Bind.m_Down.SetScript(_Down);
		Bind.m_Up.SetScript(_Up);
		Bind.m_Repeat.SetScript(_Repeat);
		Bind.m_ScanKey = ScanKey;
		CompileBindScript(Bind.m_Down);
		CompileBindScript(Bind.m_Up);
		CompileBindScript(Bind.m_Repeat);
		// The list's copy shares the script compiled above and its instance number, so it need not
		// compile again.
		m_lBindings.Add(Bind);
	}
}

void CConsole::BindScanCode2(int _ScanKey, const CStr& _Down, const CStr& _Up)
{
	int i = FindBindingIndex(m_lBindings, _ScanKey);
	if (!_Down.Len() && !_Up.Len())
	{
		if (i >= 0)
			m_lBindings.Del(i);
		return;
	}
	if (i >= 0)
	{
		CKeyBind* pBind = &m_lBindings[i];
		StopBinding(pBind);
		pBind->m_Down.SetScript(_Down);
		pBind->m_Up.SetScript(_Up);
		// Without this, a repeat script from an earlier bind of the same key would live on beside
		// the new scripts.
		pBind->m_Repeat.SetScript(CStr());
		pBind->m_Pending = 0;
	}
	else
	{
		CKeyBind Bind;
		Bind.m_Down.SetScript(_Down);
		Bind.m_Up.SetScript(_Up);
		Bind.m_ScanKey = _ScanKey;
		// Not compiled here, unlike in Bind3; StartBinding does it at the first key event, so a
		// syntax error shows up only then.
		m_lBindings.Add(Bind);
	}
}

void CConsole::UnBind(const CStr& _Key)
{
	int ScanKey = ResolveKeyName(_Key, true);
	if (!ScanKey)
	{
		ConsoleWriteL(CStr("Invalid key '") + _Key + CStr("'"));
		return;
	}
	int i = FindBindingIndex(m_lBindings, ScanKey);
	if (i >= 0)
		m_lBindings.Del(i);
}

void CConsole::Parser_Bind(const CScriptArgs& _Args, NumStrValue&)
{
	// Bind3 replaces all three scripts, so this also clears an up or repeat script the key had
	// before.
	Bind3(_Args.GetStr(0), _Args.GetStr(1), CStr(), CStr());
}

void CConsole::Parser_Bind2(const CScriptArgs& _Args, NumStrValue&)
{
	Bind3(_Args.GetStr(0), _Args.GetStr(1), _Args.GetStr(2), CStr());
}

void CConsole::Parser_Bind3(const CScriptArgs& _Args, NumStrValue&)
{
	Bind3(_Args.GetStr(0), _Args.GetStr(1), _Args.GetStr(2), _Args.GetStr(3));
}

void CConsole::Parser_BindRep(const CScriptArgs& _Args, NumStrValue&)
{
	// Likewise clears any down and up script of the key.
	Bind3(_Args.GetStr(0), CStr(), CStr(), _Args.GetStr(1));
}

void CConsole::Parser_BindScanCode(const CScriptArgs& _Args, NumStrValue&)
{
	BindScanCode2(_Args.GetInt(0), _Args.GetStr(1), CStr());
}

void CConsole::Parser_BindScanCode2(const CScriptArgs& _Args, NumStrValue&)
{
	BindScanCode2(_Args.GetInt(0), _Args.GetStr(1), _Args.GetStr(2));
}

void CConsole::Parser_UnBind(const CScriptArgs& _Args, NumStrValue&)
{
	UnBind(_Args.GetStr(0));
}

void CConsole::Parser_ShowBind(const CScriptArgs& _Args, NumStrValue&)
{
	const CStr& Name = _Args.GetStr(0);
	int ScanKey = ResolveKeyName(Name, true);
	if (!ScanKey)
	{
		ConsoleWriteL(CStr("Invalid key '") + Name + CStr("'"));
		return;
	}
	CKeyBind* pBind = FindBinding(ScanKey);
	if (!pBind)
	{
		ConsoleWrite(CStr("No binding for '") + Name + CStr("'"));
		return;
	}
	ConsoleWrite(CStr("%s = '%s', '%s', '%s'", Name.Str(), pBind->m_Down.m_Script.Str(), pBind->m_Up.m_Script.Str(),
		pBind->m_Repeat.m_Script.Str()));
}

void CConsole::Parser_ShowBindScanCode(const CScriptArgs& _Args, NumStrValue&)
{
	int ScanKey = _Args.GetInt(0);
	CKeyBind* pBind = FindBinding(ScanKey);
	if (!pBind)
	{
		ConsoleWrite(CStr("No binding."));
		return;
	}
	ConsoleWrite(CStr("%.4x = '%s', '%s', '%s'", ScanKey, pBind->m_Down.m_Script.Str(), pBind->m_Up.m_Script.Str(),
		pBind->m_Repeat.m_Script.Str()));
}

// The listing name of a binding's key: the table name of its low 8 bits ("Unknown"
// when none), then "+name" for each of the bits 8 to 14 that has a table name.
static CStr BindListKeyName(int _ScanKey)
{
	// For 0x14B this looks up 0x4B for the base name, then bit 8 as 0x100 for the "+" part. Bits
	// above 14 do not show in the name.
	CStr Name = CScanKey::GetScanCodeName(_ScanKey & 0xFF);
	if (Name.Len() == 0)
		Name = CStr("Unknown");
	for (int Bit = 8; Bit <= 14; Bit++)
	{
		if (!(_ScanKey & (1 << Bit)))
			continue;
		CStr BitName = CScanKey::GetScanCodeName(1 << Bit);
		if (BitName.Len())
			Name = Name + CStr("+") + BitName;
	}
	return Name;
}

void CConsole::Parser_BindList(const CScriptArgs&, NumStrValue&)
{
	// Copy first: writing may run callbacks that change the bindings.
	TList_Vector<CKeyBind> lBindings;
	for (int i = 0; i < m_lBindings.Len(); i++)
		lBindings.Add(m_lBindings[i]);
	for (int i = 0; i < lBindings.Len(); i++)
	{
		const CKeyBind& Bind = lBindings[i];
		// The literal is split after \xA7 because a hex escape takes in all hex digits that
		// follow, and "ceb8" would become part of it. The second \xA7 needs no split, as x is not
		// a hex digit.
		ConsoleWrite(CStr("'%s' =\xA7" "ceb8\xA7x150'%s', '%s', '%s'", BindListKeyName(Bind.m_ScanKey).Str(),
			Bind.m_Down.m_Script.Str(), Bind.m_Up.m_Script.Str(), Bind.m_Repeat.m_Script.Str()));
	}
}

void CConsole::Parser_BindListScan(const CScriptArgs&, NumStrValue&)
{
	// Copied for the same reason as in Parser_BindList: Bind below is a reference that must
	// outlast the write.
	TList_Vector<CKeyBind> lBindings;
	for (int i = 0; i < m_lBindings.Len(); i++)
		lBindings.Add(m_lBindings[i]);
	for (int i = 0; i < lBindings.Len(); i++)
	{
		const CKeyBind& Bind = lBindings[i];
		// Prints the key in hex with at least four digits, 0x14B as 014b, the same form
		// Parser_ShowBindScanCode uses.
		ConsoleWrite(CStr("%.4x =\xA7" "ceb8\xA7x150'%s', '%s', '%s'", Bind.m_ScanKey, Bind.m_Down.m_Script.Str(),
			Bind.m_Up.m_Script.Str(), Bind.m_Repeat.m_Script.Str()));
	}
}
