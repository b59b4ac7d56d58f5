/*
 * Reads registry keys into action definitions and per-kind lists of action names, and keeps a ring
 * of recent sounds. The handler adds a definition to its list, then lets it read its own children
 * and look up its base through the same handler, so a base has to be read before a definition that
 * names it. Finished values sit in one list per kind, and an integer slot code in a map ties each
 * parameter id to its list entry. Sounds follow their own path through the ring and touch none of
 * this.
 */
#include "AI_ResourceHandler.h"

#include "AI_Action.h"
#include "AI_WeaponHandler.h"

// ---------------------------------------------------------------------------------
// CAI_ActionDefinition
// ---------------------------------------------------------------------------------
namespace
{
constexpr int NUMPARAMBUCKETS = 16;

// Stored names and the names searched for both pass through here, so the comparison in
// GetActionDefinition works on ANSI text on both sides.
CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}
} // namespace

CAI_ActionDefinition::CAI_ActionDefinition() : m_Name("NoName"), m_Type(0), m_pBase(nullptr)
{
	m_Params.Init(-1, NUMPARAMBUCKETS);
}

void CAI_ActionDefinition::Create(const CRegistry* _pKey, CAI_ResourceHandler* _pResources)
{
	if (!_pKey || !_pResources)
		return;
	// Set before the children are read, because OnFinishedEvalKeys may need the name as the last
	// source of the type.
	m_Name = AnsiText(_pKey->GetThisValue()).UpperCase();
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
		OnEvalKey(_pKey->GetChild(i), _pResources);
	OnFinishedEvalKeys();
}

void CAI_ActionDefinition::OnEvalKey(const CRegistry* _pChild, CAI_ResourceHandler* _pResources)
{
	if (!_pChild)
		return;
	// A definition of that name wins over an action type of the same name; only when none is found
	// is the word read as a type.
	if (_pChild->GetThisName() == "CLASSNAME")
	{
		const CStr Value = _pChild->GetThisValue();
		CAI_ActionDefinition* pBase = _pResources ? _pResources->GetActionDefinition(Value) : nullptr;
		// A definition never bases on itself: it is not finished while it is read.
		if (pBase && pBase != this)
			m_pBase = pBase;
		else
			m_Type = CAI_Action::TypeFromName(Value);
		return;
	}
	// Held back until all children are read: the type decides what a key means, and CLASSNAME may
	// stand after it.
	m_lspKeys.Add(_pChild->Duplicate());
}

void CAI_ActionDefinition::Store(int _Param, int _Kind, int _Index)
{
	// The low three bits carry the kind, so a kind must stay below 8. The third float (index 2,
	// kind 2) gives (2 << 3) | 2 = 18; 18 & 7 is the kind again and 18 >> 3 the index.
	m_Params.Set(_Param, (_Index << 3) | _Kind);
}

void CAI_ActionDefinition::OnFinishedEvalKeys()
{
	// A type given by CLASSNAME stands. Otherwise the base supplies it, and without a base the
	// definition's own name is tried as a type name.
	if (m_Type == 0)
		m_Type = m_pBase ? m_pBase->GetType() : CAI_Action::TypeFromName(m_Name);
	if (m_Type == 0)
	{
		m_lspKeys.Clear();
		m_pBase = nullptr;
		return;
	}

	// A temporary action of the type names the parameters and translates their words.
	spCAI_Action spAction = CAI_Action::CreateAction(m_Type, nullptr);
	if (spAction)
	{
		for (int i = 0; i < m_lspKeys.Len(); i++)
		{
			const CRegistry* pKey = m_lspKeys[i];
			int Kind = CAI_Action::PARAMKIND_UNKNOWN;
			const int Param = spAction->StrToParam(pKey->GetThisName(), &Kind);
			// A repeated id is skipped before anything is added to a value list. This keeps one
			// list entry per stored id, on which the count in ListParameters rests.
			if (Param < 0 || GetSlot(Param) != -1)
				continue;
			switch (Kind)
			{
			case CAI_Action::PARAMKIND_INT:
				Store(Param, Kind, m_lInts.Add(pKey->GetThisValuei()));
				break;
			case CAI_Action::PARAMKIND_FLOAT:
				Store(Param, Kind, m_lFloats.Add(pKey->GetThisValuef()));
				break;
			case CAI_Action::PARAMKIND_VECTOR:
			{
				CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
				v.ParseString(pKey->GetThisValue());
				Store(Param, Kind, m_lVectors.Add(v));
				break;
			}
			case CAI_Action::PARAMKIND_PRIO:
				Store(Param, Kind, m_lInts.Add(CAI_Action::PriorityFromName(pKey->GetThisValue())));
				break;
			case CAI_Action::PARAMKIND_WORDLIST:
				Store(Param, Kind, m_lInts.Add(spAction->StrToValue(pKey->GetThisValue())));
				break;
			case CAI_Action::PARAMKIND_STRING:
				Store(Param, Kind, m_lStrings.Add(pKey->GetThisValue()));
				break;
			default:
				break;
			}
		}
	}

	// What the base stores, for the ids given here not.
	if (m_pBase)
	{
		// Runs after the own keys, so only the gaps are filled: with 3 and 7 in the base and 7
		// given here, just 3 is copied. The base finished earlier and already holds what it took
		// from its own base, so one level is enough.
		TList_Vector<int32> lParams, lKinds;
		m_pBase->ListParameters(&lParams, &lKinds);
		for (int i = 0; i < lParams.Len(); i++)
			if (GetSlot(lParams[i]) == -1)
				CopyFrom(*m_pBase, lParams[i], lKinds[i]);
		m_pBase = nullptr;
	}
	m_lspKeys.Clear();
}

// The value is added to this definition's own list and gets a new index, as an index of the other
// one means nothing here. Reading through the getters stores nothing when slot and kind disagree.
void CAI_ActionDefinition::CopyFrom(const CAI_ActionDefinition& _Other, int _Param, int _Kind)
{
	switch (_Kind)
	{
	case CAI_Action::PARAMKIND_INT:
	case CAI_Action::PARAMKIND_PRIO:
	case CAI_Action::PARAMKIND_WORDLIST:
	{
		int v;
		if (_Other.GetInt(_Param, v))
			Store(_Param, _Kind, m_lInts.Add(v));
		break;
	}
	case CAI_Action::PARAMKIND_FLOAT:
	{
		fp32 v;
		if (_Other.GetFloat(_Param, v))
			Store(_Param, _Kind, m_lFloats.Add(v));
		break;
	}
	case CAI_Action::PARAMKIND_VECTOR:
	{
		CVec3Dfp32 v;
		if (_Other.GetVector(_Param, v))
			Store(_Param, _Kind, m_lVectors.Add(v));
		break;
	}
	case CAI_Action::PARAMKIND_STRING:
	{
		CStr v;
		if (_Other.GetString(_Param, v))
			Store(_Param, _Kind, m_lStrings.Add(v));
		break;
	}
	default:
		break;
	}
}

int CAI_ActionDefinition::GetSlot(int _Param) const
{
	const int32* pSlot = m_Params.Get(_Param);
	return pSlot ? *pSlot : -1;
}

bool CAI_ActionDefinition::GetInt(int _Param, int& _Value) const
{
	// A missing id gives -1, which the sign test rejects before its upper bits are used as an
	// index. On false the caller's value is left untouched.
	const int Slot = GetSlot(_Param);
	const int Kind = Slot & 7;
	if (Slot < 0 ||
		(Kind != CAI_Action::PARAMKIND_INT && Kind != CAI_Action::PARAMKIND_PRIO &&
			Kind != CAI_Action::PARAMKIND_WORDLIST) ||
		!m_lInts.ValidPos(Slot >> 3))
		return false;
	_Value = m_lInts[Slot >> 3];
	return true;
}

bool CAI_ActionDefinition::GetFloat(int _Param, fp32& _Value) const
{
	const int Slot = GetSlot(_Param);
	if (Slot < 0 || (Slot & 7) != CAI_Action::PARAMKIND_FLOAT || !m_lFloats.ValidPos(Slot >> 3))
		return false;
	_Value = m_lFloats[Slot >> 3];
	return true;
}

bool CAI_ActionDefinition::GetVector(int _Param, CVec3Dfp32& _Value) const
{
	const int Slot = GetSlot(_Param);
	if (Slot < 0 || (Slot & 7) != CAI_Action::PARAMKIND_VECTOR || !m_lVectors.ValidPos(Slot >> 3))
		return false;
	_Value = m_lVectors[Slot >> 3];
	return true;
}

bool CAI_ActionDefinition::GetString(int _Param, CStr& _Value) const
{
	const int Slot = GetSlot(_Param);
	if (Slot < 0 || (Slot & 7) != CAI_Action::PARAMKIND_STRING || !m_lStrings.ValidPos(Slot >> 3))
		return false;
	_Value = m_lStrings[Slot >> 3];
	return true;
}

int CAI_ActionDefinition::ListParameters(TList_Vector<int32>* _plParams, TList_Vector<int32>* _plKinds) const
{
	// Each stored parameter holds exactly one value in the list of its kind.
	const int nStored = m_lInts.Len() + m_lFloats.Len() + m_lVectors.Len() + m_lStrings.Len();
	if (!_plParams || !_plKinds)
		return nStored;
	// The scan stops once all stored values are accounted for: with ids 2 and 5 stored it ends
	// after 5.
	int nFound = 0;
	for (int Param = 0; Param < MAXPARAMS && nFound < nStored; Param++)
	{
		const int Slot = GetSlot(Param);
		if (Slot < 0)
			continue;
		_plParams->Add(Param);
		_plKinds->Add(Slot & 7);
		nFound++;
	}
	return nStored;
}

// ---------------------------------------------------------------------------------
// CAI_ResourceHandler
// ---------------------------------------------------------------------------------
CAI_ResourceHandler::CAI_ResourceHandler()
{
	m_WeaponHandlerActions.Init(CNameList(), NUMWEAPONHANDLERBUCKETS);
}

void CAI_ResourceHandler::OnEvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	const CStr Name = _pKey->GetThisName();
	if (Name == "AI_ACTION")
	{
		// The list holds the definition before Create runs and keeps it even when its type stays
		// unknown. A search made during reading can therefore return this unfinished object.
		TPtr<CAI_ActionDefinition> spDefinition = new CAI_ActionDefinition;
		m_lspDefinitions.Add(spDefinition);
		spDefinition->Create(_pKey, this);
	}
	else if (Name == "AI_WEAPONHANDLER")
	{
		const int Kind = CAI_WeaponHandler::GetWeaponType(_pKey->GetThisValue());
		if (Kind == 0)
			return;
		CNameList lNames;
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
		{
			const CRegistry* pChild = _pKey->GetChild(i);
			if (pChild->GetThisName() == "ACTION")
				lNames.Add(pChild->GetThisValue());
		}
		if (lNames.Len() == 0)
			return;
		// A later list of the kind replaces the earlier one.
		if (CNameList* plOld = m_WeaponHandlerActions.Find(Kind))
			*plOld = lNames;
		else
			m_WeaponHandlerActions.Set(Kind, lNames);
	}
}

CAI_ActionDefinition* CAI_ResourceHandler::GetActionDefinition(const CStr& _Name)
{
	const CStr Name = AnsiText(_Name);
	for (int i = 0; i < m_lspDefinitions.Len(); i++)
		if (m_lspDefinitions[i]->GetName().CompareNoCase(Name) == 0)
			return m_lspDefinitions[i];
	return nullptr;
}

bool CAI_ResourceHandler::GetWeaponHandlerActions(int _Kind, CNameList& _lNames) const
{
	const CNameList* plNames = m_WeaponHandlerActions.Get(_Kind);
	if (!plNames || plNames->Len() == 0)
		return false;
	for (int i = 0; i < plNames->Len(); i++)
		_lNames.Add((*plNames)[i]);
	return true;
}

void CAI_ResourceHandler::AddSoundUsage(int _SoundType, int _iObject, int _Tick)
{
	// The index starts at -1, so the first sound goes to slot 0; after slot 9, (9 + 1) % 10 leads
	// back to 0.
	m_iNewestSoundUsage = (m_iNewestSoundUsage + 1) % NUMSOUNDUSAGES;
	CAI_SoundUsage& Usage = m_lSoundUsages[m_iNewestSoundUsage];
	// Object 5 with type 3 gives 0x00050003. Bits 8 to 15 stay zero, so no recorded key can equal
	// the -1 of an empty entry.
	Usage.m_Key = int32((uint32(_iObject) & 0xFFFF) << 16 | (uint32(_SoundType) & 0xFF));
	Usage.m_Tick = _Tick;
	if (m_nSoundUsages < NUMSOUNDUSAGES)
		m_nSoundUsages++;
}

int CAI_ResourceHandler::GetLastSoundTick() const
{
	return (m_iNewestSoundUsage < 0) ? -1 : m_lSoundUsages[m_iNewestSoundUsage].m_Tick;
}

CAI_SoundUsage CAI_ResourceHandler::GetSoundUsage(int _Age) const
{
	// Only the entries written so far: a larger age would wrap round to a slot that
	// holds no sound, or the oldest one a second time.
	if (_Age < 0 || _Age >= m_nSoundUsages)
		return CAI_SoundUsage();
	// Adding the ring size keeps the sum from going negative: newest slot 2 and age 5 give (2 - 5
	// + 10) % 10 = 7.
	return m_lSoundUsages[(m_iNewestSoundUsage - _Age + NUMSOUNDUSAGES) % NUMSOUNDUSAGES];
}
