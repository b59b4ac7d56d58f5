// The compiler's records and lookups, its messages, the file stack, path normalisation
// and the inclusion of declarations and states files.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
CXRAGC_AnimLayer::CXRAGC_AnimLayer()
	: m_iAnim(-1), m_iBaseJoint(0), m_TimeOffset(0.0f), m_TimeScale(1.0f), m_Opacity(1.0f), m_AnimText("-1"),
	  m_BaseJointText("0"), m_TimeOffsetText("0"), m_TimeScaleText("1")
{
}

CXRAGC_Action::CXRAGC_Action()
	: m_bExport(0), m_bExcludeOnMissingTargetState(0), m_MoveToken(XRAG_TOKEN_CURRENT), m_iTargetState(-1),
	  m_AnimBlendDuration(0.0f), m_AnimBlendDelay(0.0f), m_AnimTimeOffset(0.0f),
	  m_AnimTimeOffsetType(XRAG_TIMEOFFSET_INDEPENDENT), m_iBaseEffect(0), m_nEffects(0), m_ConditionMask(0),
	  m_AnimBlendDurationText("0"), m_AnimBlendDelayText("0"), m_AnimTimeOffsetText("0")
{
}

// The property and operator start at the "none" id, and m_iFirstAction at -1 because no action has
// introduced the condition yet. The use count starts at 0; AddCondition sets it to 1 on the copy
// it stores.
CXRAGC_Condition::CXRAGC_Condition()
	: m_iProperty(XRAG_ID_NONE), m_iOperator(XRAG_ID_NONE), m_Constant(0.0f), m_nUses(0), m_iFirstAction(-1), m_Order(0)
{
}

bool CXRAGC_Condition::IsSame(const CXRAGC_Condition& _Other) const
{
	// The texts are compared, not m_Constant or the parameter list, because those values are
	// filled in only when processing evaluates the texts. "0.5" and "0.50" therefore count as two
	// conditions.
	return m_iProperty == _Other.m_iProperty && m_iOperator == _Other.m_iOperator &&
		   m_PropertyParamsText == _Other.m_PropertyParamsText.Str() && m_ConstantText == _Other.m_ConstantText.Str();
}

CXRAGC_ConditionNode::CXRAGC_ConditionNode()
	: m_iOperator(XRAG_ID_NONE), m_iProperty(XRAG_ID_NONE), m_Constant(0.0f), m_Branch0(0), m_Branch1(0)
{
}

bool CXRAGC_ConditionNode::Equals(const CXRAGC_ConditionNode& _Other) const
{
	// The length test comes first so that the loop can index both lists by the same i.
	if (m_lPropertyParams.Len() != _Other.m_lPropertyParams.Len())
		return false;
	for (int i = 0; i < m_lPropertyParams.Len(); i++)
		if (m_lPropertyParams[i] != _Other.m_lPropertyParams[i])
			return false;
	// Branches are compared as link numbers, not by the subtrees they lead to. Two nodes with
	// identical but separate children become equal only once those children have been merged and
	// the links redirected.
	return m_iOperator == _Other.m_iOperator && m_iProperty == _Other.m_iProperty && m_Constant == _Other.m_Constant &&
		   m_Branch0 == _Other.m_Branch0 && m_Branch1 == _Other.m_Branch1;
}

// m_Unspecified starts with all its bits set, so a key counts as not given until its bit is
// cleared.
CXRAGC_State::CXRAGC_State()
	: m_Priority(0), m_nRefs(0), m_iNewIndex(-1), m_Unspecified(0xFFFFFFFF), m_bInherited(0), m_bInheriting(0),
	  m_DisableWarnings(0), m_EnableWarnings(0), m_InheritWarnings(0), m_pCompiler(nullptr)
{
	m_FlagsValue[0] = m_FlagsValue[1] = 0;
	m_FlagsMask[0] = m_FlagsMask[1] = 0;
}

// ---------------------------------------------------------------------------------
// The compiler and its lookups
// ---------------------------------------------------------------------------------
CXRAG_Compiler::CXRAG_Compiler() : m_iStartState(-1), m_pGraph(nullptr), m_nDumpTreeLines(0), m_nIndexedStates(-1)
{
}

CXRAG_Compiler::~CXRAG_Compiler()
{
	ReleaseSource();
}

void CXRAG_Compiler::ReleaseSource()
{
	m_lProperties.Clear();
	m_lOperators.Clear();
	m_lEffects.Clear();
	for (int i = 0; i < m_lpStates.Len(); i++)
		delete m_lpStates[i];
	m_lpStates.Clear();
	// The index is checked by list length alone. If three states were released and three others
	// added, the lengths would match and the old positions would be returned without this reset.
	ForgetStateIndex();
}

// The returned reference points into the index, or to a shared empty list when nothing matches. A
// rebuild destroys the indexed lists, so don't keep the reference across a change to the states.
const std::vector<int>& CXRAG_Compiler::FindStates(const char* _pName)
{
	// Only a change of length is noticed here. Code that renames, reorders or replaces states
	// without changing their number has to call ForgetStateIndex. The initial -1 equals no length,
	// so the first call builds the index.
	if (m_nIndexedStates != m_lpStates.Len())
	{
		m_StateIndex.clear();
		// Positions are added in ascending order and duplicate names are kept: a name held by
		// states 0 and 4 gives the list 0, 4.
		for (int i = 0; i < m_lpStates.Len(); i++)
			m_StateIndex[m_lpStates[i]->m_Name.Str()].push_back(i);
		m_nIndexedStates = m_lpStates.Len();
	}
	static const std::vector<int> s_None;
	auto It = m_StateIndex.find(TFStr<252>(_pName).Str());
	return It == m_StateIndex.end() ? s_None : It->second;
}

namespace
{
template <class TEntry>
uint32 FindIDByName(const TList_Vector<TEntry>& _lEntries, const char* _pName)
{
	// The searched name is cut like the stored ones, so a name longer than 251 characters still
	// finds its entry.
	const TFStr<252> Name(_pName);
	for (int i = 0; i < _lEntries.Len(); i++)
		if (_lEntries[i].m_Name == Name.Str())
			return _lEntries[i].m_ID;
	return XRAG_ID_NONE;
}

// Gives the position in the list, which need not equal the id. With duplicate ids the first entry
// is returned.
template <class TEntry>
int FindByID(const TList_Vector<TEntry>& _lEntries, uint32 _ID)
{
	for (int i = 0; i < _lEntries.Len(); i++)
		if (_lEntries[i].m_ID == _ID)
			return i;
	return -1;
}
} // namespace

uint32 CXRAG_Compiler::GetPropertyID(const char* _pName) const
{
	return FindIDByName(m_lProperties, _pName);
}

uint32 CXRAG_Compiler::GetOperatorID(const char* _pName) const
{
	return FindIDByName(m_lOperators, _pName);
}

uint32 CXRAG_Compiler::GetEffectID(const char* _pName) const
{
	return FindIDByName(m_lEffects, _pName);
}

uint32 CXRAG_Compiler::GetStateConstantID(const char* _pName) const
{
	return FindIDByName(m_lStateConstants, _pName);
}

// _Value is written only when the flag is found; otherwise the caller's value stays as it was.
bool CXRAG_Compiler::GetStateFlag(const char* _pName, uint32& _Value) const
{
	const TFStr<252> Name(_pName);
	for (int i = 0; i < m_lStateFlags.Len(); i++)
		if (m_lStateFlags[i].m_Name == Name.Str())
		{
			_Value = m_lStateFlags[i].m_Value;
			return true;
		}
	return false;
}

bool CXRAG_Compiler::GetConstant(const char* _pName, CXRAG_TypedValue& _Value) const
{
	const TFStr<252> Name(_pName);
	// Searching from the end lets a later constant override an earlier one: after A = 1 and then A
	// = 2, the result is 2. The id lookups search from the front, so there the first entry wins.
	for (int i = m_lConstants.Len() - 1; i >= 0; i--)
		if (m_lConstants[i].m_Name == Name.Str())
		{
			_Value = m_lConstants[i].m_Value;
			return true;
		}
	return false;
}

int CXRAG_Compiler::FindProperty(uint32 _ID) const
{
	return FindByID(m_lProperties, _ID);
}

int CXRAG_Compiler::FindOperator(uint32 _ID) const
{
	return FindByID(m_lOperators, _ID);
}

int CXRAG_Compiler::FindEffect(uint32 _ID) const
{
	return FindByID(m_lEffects, _ID);
}

int CXRAG_Compiler::FindStateConstant(uint32 _ID) const
{
	return FindByID(m_lStateConstants, _ID);
}

int CXRAG_Compiler::AddAction(CXRAGC_State* _pState, const CXRAGC_Action& _Action)
{
	return _pState->m_lActions.Add(_Action);
}

int CXRAG_Compiler::AddCondition(CXRAGC_State* _pState, const CXRAGC_Condition& _Condition)
{
	TList_Vector<CXRAGC_Condition>& lConditions = _pState->m_lConditions;
	for (int i = 0; i < lConditions.Len(); i++)
		if (lConditions[i].IsSame(_Condition))
		{
			// Only the count changes, so the shared condition keeps the m_iFirstAction of the
			// action that added it first.
			lConditions[i].m_nUses++;
			return i;
		}
	CXRAGC_Condition Condition = _Condition;
	Condition.m_nUses = 1;
	return lConditions.Add(Condition);
}

CXRAG_ExportedName CXRAG_Compiler::MakeExportedName(const char* _pName, uint32 _ID)
{
	CXRAG_ExportedName Name;
	Name.m_Name = _pName;
	// The cast keeps the low 8 bits, so 256 would become 0. Ids have to be within range before
	// they get here.
	Name.m_ID = uint8(_ID);
	Name.m_Reserved = 255;
	Name.m_iReserved = -1;
	return Name;
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
void CXRAG_Compiler::LogError(const CStr& _Text)
{
	ConsoleWriteL("(AnimGraphCompiler) ERROR: " + _Text);
}

void CXRAG_Compiler::LogWarning(const CStr& _Text)
{
	ConsoleWriteL("(AnimGraphCompiler) Warning: " + _Text);
}

void CXRAG_Compiler::LogNote(const CStr& _Text)
{
	ConsoleWriteL("(AnimGraphCompiler) Note: " + _Text);
}

void CXRAG_Compiler::LogMessage(const CStr& _Text)
{
	ConsoleWriteL("(AnimGraphCompiler) " + _Text);
}

// ---------------------------------------------------------------------------------
// File stack
// ---------------------------------------------------------------------------------
void CXRAG_Compiler::PushFile(const CStr& _FileName)
{
	// The newest file goes to the front, so element 0 is the current file and the files that
	// include it follow.
	m_lFileStack.Insert(0, _FileName);
}

void CXRAG_Compiler::PopFile()
{
	if (m_lFileStack.Len())
		m_lFileStack.Del(0);
}

CStr CXRAG_Compiler::GetCurrentFile() const
{
	return m_lFileStack.Len() ? m_lFileStack[0] : CStr();
}

CStr CXRAG_Compiler::GetCurrentPath() const
{
	CStr File = GetCurrentFile();
	const char* pText = File.Str();
	// With no separator iLast stays -1 and Left(0) gives an empty path. For "a/b/c" iLast is 3,
	// and Left(4) gives "a/b/".
	int iLast = -1;
	for (int i = 0; pText[i]; i++)
		if (pText[i] == '/' || pText[i] == '\\')
			iLast = i;
	return File.Left(iLast + 1);
}

CXRAGC_FileScope::CXRAGC_FileScope(CXRAG_Compiler* _pCompiler, const CStr& _FileName) : m_pCompiler(_pCompiler)
{
	m_pCompiler->PushFile(_FileName);
}

// Runs on early returns and exceptions too, which keeps the stack balanced. It removes whatever is
// on top, so scopes must end in the reverse order of their creation.
CXRAGC_FileScope::~CXRAGC_FileScope()
{
	m_pCompiler->PopFile();
}

CStr CXRAG_Compiler::NormalizePath(const CStr& _Path)
{
	const char* pText = _Path.Str();
	// A leading separator is the root; it stays in front of the parts.
	const bool bRoot = pText[0] == '/' || pText[0] == '\\';
	// Stepping over the root keeps it out of lParts, so a ".." can't remove it: "/../a" raises the
	// exception.
	if (bRoot)
		pText++;

	TList_Vector<TFStr<252>> lParts;
	for (;;)
	{
		int n = 0;
		while (pText[n] && pText[n] != '/' && pText[n] != '\\')
			n++;
		TFStr<252> Part;
		Part.Capture(pText, n);
		if (Part == "..")
		{
			if (!lParts.Len())
				throw CCException(nullptr, "CXRAG_Compiler::NormalizePath", "",
					CStr("Path '%s' has a '..' part with no folder before it to remove.", _Path.Str()).Str());
			lParts.Del(lParts.Len() - 1);
		}
		else
			lParts.Add(Part);
		// The test follows the handling of the part, so the last one is included. A trailing
		// separator leaves an empty last part, which the join below turns back into a final "/".
		if (!pText[n])
			break;
		pText += n + 1;
	}

	CStr Result = bRoot ? "/" : "";
	for (int i = 0; i < lParts.Len(); i++)
	{
		// The length test keeps a relative path relative: "a/..//b" leaves an empty part and "b",
		// and without the test the result would be "/b".
		if (i > 0 && Result.Len() > 0)
			Result += "/";
		Result += lParts[i].Str();
	}
	return Result;
}

// ---------------------------------------------------------------------------------
// Included files
// ---------------------------------------------------------------------------------
bool CXRAG_Compiler::IncludeFile(EIncludeKind _Kind, const CStr& _Name, PFNIncludedKeyReader _pfnReader)
{
	const bool bStates = _Kind == INCLUDE_STATES;
	const char* pKind = bStates ? "States" : "Declarations";
	const char* pKey = bStates ? "STATES" : "DECLARATIONS";

	// Normalising gives "a/../b" and "b" one spelling, which the comparison with the file stack
	// relies on. It stands outside the try block, so its exception reaches the caller instead of
	// being reported as a file that can't be found.
	const CStr FileName = NormalizePath(GetCurrentPath() + _Name);

	// A file still being read would include itself again without end; both kinds stop.
	for (int i = 0; i < m_lFileStack.Len(); i++)
		if (m_lFileStack[i] == FileName)
		{
			// Only files still on the stack are refused. A file that has been read to its end may
			// be included again, and its keys are then read again.
			LogError(CStr(bStates ? "Cyclic inclusion of state file '%s'." : "Cyclic inclusion of declarations file '%s'.",
				FileName.Str()));
			return false;
		}

	bool bFound = false;
	// The block spans the key readers as well as the file read, so a CCException that a reader
	// lets through also ends in the handler below.
	try
	{
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Read(FileName);
		const CRegistry* pRoot = spReg->GetNumChildren() ? spReg->GetChild(0) : nullptr;
		if (!pRoot || XRAGC_KeyName(pRoot) != "ANIMGRAPH")
		{
			LogError(CStr("%s file '%s' is not an AnimGraph.", pKind, FileName.Str()));
			return false;
		}
		for (int i = 0; i < pRoot->GetNumChildren(); i++)
		{
			const CRegistry* pChild = pRoot->GetChild(i);
			if (XRAGC_KeyName(pChild) != pKey)
				continue;
			bFound = true;
			// While the key is read, the included file is the current one, so its own includes
			// resolve against its folder. The scope ends with each pass of the loop.
			CXRAGC_FileScope Scope(this, FileName);
			// The first failed key ends the inclusion. Nothing is undone here, so whatever earlier
			// keys added to the lists remains.
			if (!(this->*_pfnReader)(pChild))
				return false;
		}
	}
	catch (CCException&)
	{
		LogError(CStr("%s file '%s' can't be found.", pKind, FileName.Str()));
		return false;
	}

	if (!bFound)
	{
		LogWarning(CStr(bStates ? "States file '%s' is an AnimGraph, but with no states."
								: "Declarations file '%s' is an AnimGraph, but with no declarations.",
			FileName.Str()));
		return true;
	}
	// The file's scope has ended by now, so GetCurrentFile names the file that asked for the
	// inclusion.
	LogNote(CStr("%s file '%s' successfully included (from '%s').", pKind, FileName.Str(), GetCurrentFile().Str()));
	return true;
}
