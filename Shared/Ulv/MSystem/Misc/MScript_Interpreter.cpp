// The script interpreter: execution instances with their variable stacks, statement
// execution, expression evaluation, calls of commands and script functions, waits and
// dynamic blocks.
#include "Misc/MScript.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CScript, CReferenceCount);

// Errors are raised out of line: the exception and its location text are built in this
// cold function, so the evaluation functions keep small frames and no clean-up code.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void RaiseError(const CObj* _pSource, const char* _pFunction, int _Line,
	const char* _pMessage)
{
	throw CCException(_pSource, _pFunction, MRTC_Location(_Line, MRTC_SOURCE_FILE).Str(), _pMessage, 0);
}
#undef ThrowError
#define ThrowError(Func, Msg) RaiseError(this, Func, __LINE__, Msg)

enum
{
	VAR_INT = 0,
	VAR_FLOAT = 1,
	VAR_DOUBLE = 2,
	VAR_STR = 3,
};

// A double narrowed to a float without leaving the float range (beyond it: infinity).
static fp32 NarrowToFloat(fp64 _Value)
{
	if (std::isnan(_Value))
		return fp32(_Value);
	if (_Value > FLT_MAX)
		return INFINITY;
	if (_Value < -FLT_MAX)
		return -INFINITY;
	return fp32(_Value);
}

// 32-bit integer arithmetic wraps (two's complement) instead of overflowing.
static int32 WrapInt(int64 _Value)
{
	return int32(uint32(uint64(_Value)));
}

// The value converted to a type code: 9 integer (rounded), 10 float, 11 double, 12 text.
static NumStrValue ConvertValue(const NumStrValue& _Value, int _Type)
{
	NumStrValue v;
	switch (_Type)
	{
	case SCRIPT_TYPE_INT: v.SetInt(_Value.GetInteger()); break;
	case SCRIPT_TYPE_FLOAT: v.SetFloat(NarrowToFloat(_Value.GetNumber())); break;
	case SCRIPT_TYPE_DOUBLE: v.SetDouble(_Value.GetNumber()); break;
	case SCRIPT_TYPE_STRING: v.SetStr(_Value.GetString()); break;
	default: break;
	}
	return v;
}

// ---------------------------------------------------------------------------------
// Numbers without a string. Every function here computes exactly what the
// NumStrValue form does (NumStrValue::GetNumber, GetInteger, ConvertValue and the
// arithmetic of Evaluate), field by field.
// ---------------------------------------------------------------------------------
typedef CScript::CNumber CNumber;

static inline void SetNumber(CNumber& _n, int32 _Int, fp32 _Float, fp64 _Double)
{
	_n.m_Int = _Int;
	_n.m_Float = _Float;
	_n.m_Double = _Double;
}

// Only the integer field is set: the value is that integer, exactly.
static inline bool IsIntOnly(const CNumber& _n)
{
	return _n.m_Float == 0.0f && _n.m_Double == 0.0;
}

static inline fp64 NumberValue(const CNumber& _n)
{
	return fp64((long double)_n.m_Double + ((long double)_n.m_Float + (long double)_n.m_Int));
}

// The six comparison operators over two operands of one type.
template <class T>
static inline bool CompareOp(int _Op, T _a, T _b)
{
	switch (_Op)
	{
	case SCRIPT_OP_EQUAL: return _a == _b;
	case SCRIPT_OP_NOTEQUAL: return _a != _b;
	case SCRIPT_OP_LESS: return _a < _b;
	case SCRIPT_OP_GREATER: return _a > _b;
	case SCRIPT_OP_LESSEQUAL: return _a <= _b;
	default: return _a >= _b;
	}
}

static inline int32 NumberInteger(const CNumber& _n)
{
	// An integer alone is itself (the commonest case: no call for it).
	if (IsIntOnly(_n))
		return _n.m_Int;
	return NumStrValue::RoundFields(_n.m_Int, _n.m_Float, _n.m_Double);
}

// The number converted to a numeric type code (9, 10 or 11), one field set.
static inline void ConvertNumber(CNumber& _n, int _Type)
{
	switch (_Type)
	{
	case SCRIPT_TYPE_INT: SetNumber(_n, NumberInteger(_n), 0.0f, 0.0); break;
	case SCRIPT_TYPE_FLOAT: SetNumber(_n, 0, NarrowToFloat(NumberValue(_n)), 0.0); break;
	default: SetNumber(_n, 0, 0.0f, NumberValue(_n)); break;
	}
}

// A value as a number; true when it is a string (the number is then zero).
static inline bool FromValue(const NumStrValue& _v, CNumber& _n)
{
	if (_v.IsString())
	{
		SetNumber(_n, 0, 0.0f, 0.0);
		return true;
	}
	SetNumber(_n, _v.m_Int, _v.m_Float, _v.m_Double);
	return false;
}

// The number as a value (a number, the string emptied).
static inline void ToValue(const CNumber& _n, NumStrValue& _v)
{
	// A number value has no text to release: the string is cleared only when there is one.
	if (_v.m_Kind != NumStrValue::KIND_NUMBER || _v.m_Str.Len() != 0)
		_v.m_Str.Clear();
	_v.m_Kind = NumStrValue::KIND_NUMBER;
	_v.m_Int = _n.m_Int;
	_v.m_Float = _n.m_Float;
	_v.m_Double = _n.m_Double;
}

// Raises "Error in parsing tree." from _pFunction. Kept out of line: the evaluation
// functions stay small without the exception's construction in them.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void TreeError(const CScript* _pScript, const char* _pFunction)
{
	throw CCException(_pScript, _pFunction, MRTC_LOCATION, "Error in parsing tree.", 0);
}

// Child _i of a node whose child count the caller has checked.
static inline CParserNode* ChildAt(const CParserNode* _pNode, int _i)
{
	return _pNode->m_lpChildren.GetBasePtr()[_i];
}

static inline bool IsNumericType(int _Type)
{
	return _Type == SCRIPT_TYPE_INT || _Type == SCRIPT_TYPE_FLOAT || _Type == SCRIPT_TYPE_DOUBLE;
}

// A literal number or a numeric variable of the running script: reading it runs
// nothing.
static inline bool IsLeaf(const CParserNode* _pNode)
{
	if (!_pNode)
		return false;
	const ParserNode& e = _pNode->m_Element;
	return e.m_Kind == PN_INT || e.m_Kind == PN_FLOAT || e.m_Kind == PN_DOUBLE ||
		   (e.m_Kind == PN_VARIABLE && IsNumericType(e.GetVarType()));
}

// Pops a frame: the array goes back to _Len elements, keeping its allocation. The
// strings of the popped slots are released at once.
template <class T>
static void PopFrame(TList_Vector<T>& _lArray, int _Len)
{
	if (_lArray.Len() != _Len)
		_lArray.QuickSetLen(_Len);
}

static void PopFrame(TList_Vector<CStr>& _lArray, int _Len)
{
	if (_lArray.Len() == _Len)
		return;
	for (int i = _Len; i < _lArray.Len(); i++)
		_lArray[i].Clear();
	_lArray.QuickSetLen(_Len);
}

// Sets a variable array's length, clearing the slots that are added or reused. The
// allocation is kept when the array shrinks and grows by half when it has to grow:
// frames are pushed and popped at every call, and an exact fit would reallocate (and
// copy) the whole stack each time.
template <class T>
static void GrowFrameSlots(TList_Vector<T>& _lArray, int _Base, int _Count, const T& _Zero);

template <class T>
static inline void GrowFrame(TList_Vector<T>& _lArray, int _Base, int _Count, const T& _Zero)
{
	if (_Count == 0 && _lArray.Len() == _Base)
		return; // nothing to push (a function without variables of this type)
	GrowFrameSlots(_lArray, _Base, _Count, _Zero);
}

template <class T>
static void GrowFrameSlots(TList_Vector<T>& _lArray, int _Base, int _Count, const T& _Zero)
{
	int Len = _Base + _Count;
	if (_lArray.Len() > Len)
		PopFrame(_lArray, Len);
	int Allocated = int(_lArray.ListAllocatedSize() / sizeof(T));
	if (Len > Allocated)
	{
		int Capacity = (Allocated < 16) ? 16 : Allocated + Allocated / 2;
		_lArray.QuickSetLen((Capacity > Len && Capacity < 0x1000000) ? Capacity : Len);
	}
	_lArray.QuickSetLen(Len);
	T* pSlots = _lArray.GetBasePtr();
	for (int i = _Base; i < Len; i++)
		pSlots[i] = _Zero;
}

// The argument block of the current nesting level of a script's command and function
// calls, taken from the script's blocks (a new one when the level is new) and given
// back emptied, its strings released, when the call ends.
class CArgsLease
{
public:
	int& m_nInUse;
	CScriptArgs& m_Args;

	CArgsLease(TList_Vector<CScriptArgs*>& _lpArgs, int& _nInUse) : m_nInUse(_nInUse), m_Args(Take(_lpArgs, _nInUse))
	{
		m_Args.m_nArgs = 0;
		m_nInUse++;
	}
	~CArgsLease()
	{
		for (int i = 0; i < m_Args.m_nArgs; i++)
			m_Args.m_lArgs[i].m_Str.Clear();
		m_Args.m_nArgs = 0;
		m_nInUse--;
	}
	CArgsLease(const CArgsLease&) = delete;
	CArgsLease& operator=(const CArgsLease&) = delete;

private:
	static CScriptArgs& Take(TList_Vector<CScriptArgs*>& _lpArgs, int _nInUse)
	{
		if (_nInUse == _lpArgs.Len())
		{
			std::unique_ptr<CScriptArgs> pNew(new CScriptArgs);
			_lpArgs.Add(pNew.get());
			pNew.release();
		}
		return *_lpArgs[_nInUse];
	}
};

// ---------------------------------------------------------------------------------
// Construction and building
// ---------------------------------------------------------------------------------
CScript::CScript(CParser* _pParser, CScript* _pCallingScript)
	: m_pParser(_pParser), m_pCallingScript(_pCallingScript), m_iMain(SCRIPT_NO_MAIN), m_NextInstanceID(1), m_plInt(nullptr),
	  m_plFloat(nullptr), m_plDouble(nullptr), m_plStr(nullptr), m_nArgsInUse(0), m_PendingWait(0), m_pPendingBlock(nullptr), m_iPendingStatement(0)
{
	for (int i = 0; i < 4; i++)
		m_Base[i] = 0;
}

CScript::~CScript()
{
	for (int i = 0; i < m_lFunctions.Len(); i++)
		delete m_lFunctions[i].m_pTree;
	for (int i = 0; i < m_lpStrings.Len(); i++)
		delete m_lpStrings[i];
	for (int i = 0; i < m_lpDynamicCode.Len(); i++)
		delete m_lpDynamicCode[i];
	for (int i = 0; i < m_lpArgs.Len(); i++)
		delete m_lpArgs[i];
}

int CScript::AddFunction(const FunctionEntry& _Entry)
{
	return m_lFunctions.AddGrowing(_Entry);
}

CStr* CScript::AddString(const CStr& _Str)
{
	std::unique_ptr<CStr> pStr(new CStr);
	pStr->Capture(_Str.Str(), _Str.Len());
	m_lpStrings.AddGrowing(pStr.get());
	return pStr.release();
}

void CScript::AddDynamicCode(DynamicCodeInfo* _pInfo)
{
	m_lpDynamicCode.Add(_pInfo);
}

const FunctionEntry& CScript::GetFunction(uint16 _iFunc) const
{
	return m_lFunctions[_iFunc];
}

int CScript::FindFunction(const char* _pName) const
{
	for (int i = 0; i < m_lFunctions.Len(); i++)
		if (m_lFunctions[i].m_Name == (_pName ? _pName : ""))
			return i;
	return -1;
}

// ---------------------------------------------------------------------------------
// Instances
// ---------------------------------------------------------------------------------
int32 CScript::NewInstance()
{
	if (m_NextInstanceID == 0x7fffffff)
		ThrowError("NewInstance", "Too many script instances.");
	InstanceEntry e;
	e.m_ID = m_NextInstanceID;
	m_lInstances.Add(e);
	return m_NextInstanceID++;
}

InstanceEntry& CScript::GetInstance(int32 _ID, const char* _pFunction)
{
	for (int i = 0; i < m_lInstances.Len(); i++)
		if (m_lInstances[i].m_ID == _ID)
			return m_lInstances[i];
	ThrowError(_pFunction, "Invalid instance.");
}

void CScript::RemoveInstance(int32 _ID)
{
	for (int i = 0; i < m_lInstances.Len(); i++)
		if (m_lInstances[i].m_ID == _ID)
		{
			if (m_plInt == &m_lInstances[i].m_lInt)
				ThrowError("RemoveInstance", "Can't remove a running script instance.");
			m_lInstances.Del(i);
			return;
		}
	ThrowError("RemoveInstance", "Invalid script instance.");
}

bool CScript::IsWaiting(int32 _ID)
{
	InstanceEntry& Inst = GetInstance(_ID, "IsWaiting");
	return Inst.m_bWaiting || Inst.m_WaitCount > 0;
}

void CScript::FreeTempAllocations()
{
	for (int i = 0; i < m_lInstances.Len(); i++)
	{
		InstanceEntry& e = m_lInstances[i];
		if (m_plInt == &e.m_lInt)
			continue; // the running frame stays
		e.m_lInt.SetLen(0);
		e.m_lFloat.SetLen(0);
		e.m_lDouble.SetLen(0);
		e.m_lStr.SetLen(0);
	}
}

bool CScript::Execute(int32 _ID)
{
	InstanceEntry& Inst = GetInstance(_ID, "Execute");
	if (!Inst.m_bWaiting && Inst.m_WaitCount <= 0 && m_iMain == SCRIPT_NO_MAIN)
		ThrowError("Execute", "No main function found in script.");
	return Execute(Inst, m_iMain, nullptr, 0, nullptr);
}

bool CScript::Execute(int32 _ID, const char* _pFunction, const NumStrValue* _pArgs, int _nArgs, NumStrValue* _pResult)
{
	InstanceEntry& Inst = GetInstance(_ID, "Execute");
	int iFunc = FindFunction(_pFunction);
	if (iFunc < 0)
		ThrowError("Execute", CStr("Undefined command: %s", _pFunction ? _pFunction : "").Str());
	if (_nArgs < 0 || (_nArgs > 0 && !_pArgs))
		ThrowError("Execute", "Invalid argument type.");
	return Execute(Inst, iFunc, _pArgs, _nArgs, _pResult);
}

bool CScript::Refresh(int32 _ID)
{
	InstanceEntry& Inst = GetInstance(_ID, "Refresh");
	if (!Inst.m_bWaiting && Inst.m_WaitCount <= 0)
		return false;
	return Execute(Inst, -1, nullptr, 0, nullptr);
}

bool CScript::Execute(InstanceEntry& _Inst, int _iFunc, const NumStrValue* _pArgs, int _nArgs, NumStrValue* _pResult)
{
	if (_Inst.m_WaitCount > 0)
	{
		_Inst.m_WaitCount--;
		return false;
	}

	// Save the running frame: handlers may run other instances.
	TList_Vector<int32>* plInt = m_plInt;
	TList_Vector<fp32>* plFloat = m_plFloat;
	TList_Vector<fp64>* plDouble = m_plDouble;
	TList_Vector<CStr>* plStr = m_plStr;
	int32 Base[4];
	memcpy(Base, m_Base, sizeof(Base));
	auto RestoreFrame = [&]() {
		m_plInt = plInt;
		m_plFloat = plFloat;
		m_plDouble = plDouble;
		m_plStr = plStr;
		memcpy(m_Base, Base, sizeof(Base));
	};

	m_plInt = &_Inst.m_lInt;
	m_plFloat = &_Inst.m_lFloat;
	m_plDouble = &_Inst.m_lDouble;
	m_plStr = &_Inst.m_lStr;
	for (int i = 0; i < 4; i++)
		m_Base[i] = 0;

	int32 Code = SCRIPT_CODE_CONTINUE;
	try
	{
		if (!_Inst.m_bWaiting)
		{
			const FunctionEntry& Func = m_lFunctions[_iFunc];
			CParserNode* pRoot = Func.m_pTree ? Func.m_pTree->GetRoot() : nullptr;
			if (!pRoot)
				ThrowError("Execute", "Empty script");
			GrowFrame(_Inst.m_lInt, 0, Func.m_nVars[VAR_INT], int32(0));
			GrowFrame(_Inst.m_lFloat, 0, Func.m_nVars[VAR_FLOAT], fp32(0));
			GrowFrame(_Inst.m_lDouble, 0, Func.m_nVars[VAR_DOUBLE], fp64(0));
			GrowFrame(_Inst.m_lStr, 0, Func.m_nVars[VAR_STR], CStr());
			int nInt = 0, nStr = 0;
			for (int i = 0; i < _nArgs; i++)
			{
				const NumStrValue& a = _pArgs[i];
				CStr Counts("%s, ArgInt %d, ArgFp %d, ArgDbl %d, ArgStr %d", Func.m_Name.Str(), Func.m_nVars[0], Func.m_nVars[1], Func.m_nVars[2],
							Func.m_nVars[3]);
				if (a.m_Kind == NumStrValue::KIND_NUMBER)
				{
					if (nInt >= Func.m_nVars[VAR_INT])
						ThrowError("Execute", (CStr("Too many integer arguments. (") + Counts + ")").Str());
					_Inst.m_lInt[nInt++] = a.m_Int;
				}
				else if (a.m_Kind == NumStrValue::KIND_STRING)
				{
					if (nStr >= Func.m_nVars[VAR_STR])
						ThrowError("Execute", (CStr("Too many string arguments. (") + Counts + ")").Str());
					_Inst.m_lStr[nStr++] = a.m_Str;
				}
				else
					ThrowError("Execute", "Invalid argument type.");
			}
			Code = Execute(pRoot);
		}
		else if (_Inst.m_pSuspendedBlock)
		{
			CParserNode* pBlock = _Inst.m_pSuspendedBlock;
			for (int i = _Inst.m_iNextStatement; i < pBlock->GetNumChildren() && !Code; i++)
				Code = Execute(pBlock->GetChild(i));
		}
	}
	catch (...)
	{
		_Inst.m_pSuspendedBlock = nullptr;
		_Inst.m_bWaiting = false;
		RestoreFrame();
		throw;
	}
	RestoreFrame();

	if (Code == SCRIPT_CODE_WAIT)
	{
		_Inst.m_WaitCount = m_PendingWait - 1;
		_Inst.m_pSuspendedBlock = m_pPendingBlock;
		_Inst.m_iNextStatement = m_iPendingStatement;
		_Inst.m_bWaiting = true;
		return false;
	}
	_Inst.m_bWaiting = false;
	_Inst.m_pSuspendedBlock = nullptr;
	if (_pResult)
		*_pResult = m_ReturnValue;
	return true;
}

// ---------------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------------
int CScript::FrameIndex(int _Type, int _Index, const char* _pFunction)
{
	int iType = _Type - SCRIPT_TYPE_INT;
	int Len = -1;
	switch (_Type)
	{
	case SCRIPT_TYPE_INT: Len = m_plInt ? m_plInt->Len() : -1; break;
	case SCRIPT_TYPE_FLOAT: Len = m_plFloat ? m_plFloat->Len() : -1; break;
	case SCRIPT_TYPE_DOUBLE: Len = m_plDouble ? m_plDouble->Len() : -1; break;
	case SCRIPT_TYPE_STRING: Len = m_plStr ? m_plStr->Len() : -1; break;
	default: break;
	}
	if (Len < 0)
		ThrowError(_pFunction, "Error in parsing tree.");
	int i = m_Base[iType] + _Index;
	if (_Index < 0 || i >= Len)
		ThrowError(_pFunction, "Error in parsing tree.");
	return i;
}

void CScript::GetValue(uint32 _VarRef, NumStrValue& _Value)
{
	int Type = int(_VarRef & 0xff);
	int i = FrameIndex(Type, int(_VarRef >> 8), "GetValue");
	switch (Type)
	{
	case SCRIPT_TYPE_INT: _Value.SetInt((*m_plInt)[i]); break;
	case SCRIPT_TYPE_FLOAT: _Value.SetFloat((*m_plFloat)[i]); break;
	case SCRIPT_TYPE_DOUBLE: _Value.SetDouble((*m_plDouble)[i]); break;
	default: _Value.SetStr((*m_plStr)[i]); break;
	}
}

void CScript::SetValue(uint32 _VarRef, const NumStrValue& _Value)
{
	int Type = int(_VarRef & 0xff);
	int i = FrameIndex(Type, int(_VarRef >> 8), "SetValue");
	NumStrValue v = ConvertValue(_Value, Type);
	switch (Type)
	{
	case SCRIPT_TYPE_INT: (*m_plInt)[i] = v.m_Int; break;
	case SCRIPT_TYPE_FLOAT: (*m_plFloat)[i] = v.m_Float; break;
	case SCRIPT_TYPE_DOUBLE: (*m_plDouble)[i] = v.m_Double; break;
	default: (*m_plStr)[i] = v.m_Str; break;
	}
}

// The slot of a variable of the running frame, or null when the reference lies
// outside it (FrameIndex then reports the error).
template <class T>
static inline T* FrameSlot(TList_Vector<T>* _plArray, int32 _Base, uint32 _VarRef)
{
	int i = _Base + int((_VarRef >> 8) & 0xffffff);
	return (_plArray && i < _plArray->Len()) ? _plArray->GetBasePtr() + i : nullptr;
}

void CScript::ReadNumber(uint32 _VarRef, CNumber& _Num)
{
	switch (_VarRef & 0xff)
	{
	case SCRIPT_TYPE_INT:
		if (int32* p = FrameSlot(m_plInt, m_Base[VAR_INT], _VarRef))
			return SetNumber(_Num, *p, 0.0f, 0.0);
		break;
	case SCRIPT_TYPE_FLOAT:
		if (fp32* p = FrameSlot(m_plFloat, m_Base[VAR_FLOAT], _VarRef))
			return SetNumber(_Num, 0, *p, 0.0);
		break;
	case SCRIPT_TYPE_DOUBLE:
		if (fp64* p = FrameSlot(m_plDouble, m_Base[VAR_DOUBLE], _VarRef))
			return SetNumber(_Num, 0, 0.0f, *p);
		break;
	default: break;
	}
	FrameIndex(int(_VarRef & 0xff), int(_VarRef >> 8), "GetValue");
	TreeError(this, "GetValue");
}

// _Num must already be converted to the variable's type.
[[gnu::always_inline]] inline void CScript::WriteNumber(uint32 _VarRef, const CNumber& _Num)
{
	switch (_VarRef & 0xff)
	{
	case SCRIPT_TYPE_INT:
		if (int32* p = FrameSlot(m_plInt, m_Base[VAR_INT], _VarRef))
		{
			*p = _Num.m_Int;
			return;
		}
		break;
	case SCRIPT_TYPE_FLOAT:
		if (fp32* p = FrameSlot(m_plFloat, m_Base[VAR_FLOAT], _VarRef))
		{
			*p = _Num.m_Float;
			return;
		}
		break;
	case SCRIPT_TYPE_DOUBLE:
		if (fp64* p = FrameSlot(m_plDouble, m_Base[VAR_DOUBLE], _VarRef))
		{
			*p = _Num.m_Double;
			return;
		}
		break;
	default: break;
	}
	FrameIndex(int(_VarRef & 0xff), int(_VarRef >> 8), "SetValue");
	TreeError(this, "SetValue");
}

void CScript::GetVariable(const CParserNode& _VarNode, NumStrValue& _Value)
{
	if (_VarNode.m_Element.IsCallingScript())
	{
		if (!m_pCallingScript)
			TreeError(this, "GetVariable");
		m_pCallingScript->GetValue(_VarNode.m_Element.GetVarRef(), _Value);
		return;
	}
	GetValue(_VarNode.m_Element.GetVarRef(), _Value);
}

void CScript::SetVariable(const CParserNode& _VarNode, const NumStrValue& _Value)
{
	if (_VarNode.m_Element.IsCallingScript())
	{
		if (!m_pCallingScript)
			TreeError(this, "SetVariable");
		m_pCallingScript->SetValue(_VarNode.m_Element.GetVarRef(), _Value);
		return;
	}
	SetValue(_VarNode.m_Element.GetVarRef(), _Value);
}

void CScript::Assign(CParserNode& _Node, NumStrValue& _Value)
{
	if (_Node.GetNumChildren() != 1)
		TreeError(this, "Evaluate");
	NumStrValue v;
	Evaluate(_Node.GetChild(0), v);
	_Value = ConvertValue(v, _Node.m_Element.GetVarType());
	SetVariable(_Node, _Value);
}

// The cold statement paths, out of line so that Execute keeps a small frame.
int32 CScript::Wait(CParserNode& _Node)
{
	CParserNode* pParent = _Node.GetParent();
	int i = pParent ? pParent->GetChildIndex(&_Node) : -1;
	if (i < 0)
		TreeError(this, "Execute");
	uint64 n = _Node.m_Element.m_Value;
	m_PendingWait = (n > 0x7fffffff) ? 0x7fffffff : int32(n);
	if (i == pParent->GetNumChildren() - 1)
	{
		m_pPendingBlock = nullptr;
		m_iPendingStatement = 0;
	}
	else
	{
		m_pPendingBlock = pParent;
		m_iPendingStatement = i + 1;
	}
	return SCRIPT_CODE_WAIT;
}

void CScript::ReturnValue(CParserNode& _Node, int _Type)
{
	NumStrValue v;
	Evaluate(_Node.GetChild(0), v);
	m_ReturnValue = ConvertValue(v, _Type);
}

int32 CScript::CallDiscard(CParserNode& _Node)
{
	int32 Code = SCRIPT_CODE_CONTINUE;
	NumStrValue v;
	CallCommand(_Node, &v, &Code);
	return Code;
}

void CScript::AssignDiscard(CParserNode& _Node)
{
	NumStrValue v;
	Assign(_Node, v);
}

// ---------------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------------
int32 CScript::Execute(CParserNode* _pNode)
{
	// A caller's step budget counts every statement, empty loop bodies included.
	if (m_pParser && m_pParser->m_StepsLeft >= 0)
	{
		if (m_pParser->m_StepsLeft == 0)
			ThrowError("Execute", "Step budget used up.");
		m_pParser->m_StepsLeft--;
	}
	if (!_pNode)
		return SCRIPT_CODE_CONTINUE;
	switch (_pNode->m_Element.GetKind())
	{
	case PN_BLOCK:
		for (int i = 0; i < _pNode->GetNumChildren(); i++)
		{
			int32 Code = Execute(ChildAt(_pNode, i));
			if (Code)
				return Code;
		}
		return SCRIPT_CODE_CONTINUE;
	case PN_RETURN:
		if (_pNode->GetNumChildren() > 0)
		{
			int Type = int(_pNode->m_Element.m_Value & 0xff);
			if (IsNumericType(Type))
			{
				CNumber n;
				EvaluateNumber(ChildAt(_pNode, 0), n);
				ConvertNumber(n, Type);
				ToValue(n, m_ReturnValue);
			}
			else
				ReturnValue(*_pNode, Type);
		}
		return SCRIPT_CODE_RETURN;
	case PN_WAIT: return Wait(*_pNode);
	case PN_BREAK: return SCRIPT_CODE_BREAK;
	case PN_CALL:
	{
		int32 Code = SCRIPT_CODE_CONTINUE;
		if (ExecuteStatementOperator(*_pNode, Code))
			return Code;
		CallCommand(*_pNode, nullptr, &Code);
		return Code;
	}
	case PN_CALLVALUE: return CallDiscard(*_pNode);
	case PN_ASSIGN:
	{
		const ParserNode& e = _pNode->m_Element;
		if (IsNumericType(e.GetVarType()) && !e.IsCallingScript())
		{
			// A numeric variable of this script: the value is converted once and
			// stored, without building a value.
			if (_pNode->GetNumChildren() != 1)
				TreeError(this, "Evaluate");
			CNumber n;
			OperandNumber(ChildAt(_pNode, 0), n);
			ConvertNumber(n, e.GetVarType());
			WriteNumber(e.GetVarRef(), n);
			return SCRIPT_CODE_CONTINUE;
		}
		AssignDiscard(*_pNode);
		return SCRIPT_CODE_CONTINUE;
	}
	case PN_DYNAMIC: ExecuteDynamic(*_pNode); return SCRIPT_CODE_CONTINUE;
	default: TreeError(this, "Execute");
	}
}

// ---------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------
void CScript::Evaluate(CParserNode* _pNode, NumStrValue& _Value)
{
	if (!_pNode)
		TreeError(this, "Evaluate");
	const ParserNode& e = _pNode->m_Element;
	int Kind = e.GetKind();
	auto Child = [&](int _i, NumStrValue& _v) {
		if (_i >= _pNode->GetNumChildren())
			TreeError(this, "Evaluate");
		Evaluate(_pNode->GetChild(_i), _v);
	};
	switch (Kind)
	{
	case PN_CALLVALUE: CallCommand(*_pNode, &_Value, nullptr); return;
	case PN_VARIABLE: GetVariable(*_pNode, _Value); return;
	case PN_ASSIGN: Assign(*_pNode, _Value); return;
	case PN_INT: _Value.SetInt(e.GetInt()); return;
	case PN_FLOAT: _Value.SetFloat(e.GetFloat()); return;
	case PN_DOUBLE: _Value.SetDouble(e.GetDouble()); return;
	case PN_STRING:
	{
		const CStr* pStr = static_cast<const CStr*>(e.GetPtr());
		if (!pStr)
			TreeError(this, "Evaluate");
		_Value.SetStr(*pStr);
		return;
	}
	case PN_TOINT:
	case PN_TOFLOAT:
	case PN_TODOUBLE:
	case PN_NEGATE:
	case PN_SUB:
	case PN_MUL:
	case PN_DIV:
	case PN_POW:
	{
		// Numeric results: computed as numbers, then stored once.
		CNumber n;
		EvaluateNumber(_pNode, n);
		ToValue(n, _Value);
		return;
	}
	case PN_TOSTRING:
	{
		NumStrValue c;
		Child(0, c);
		_Value = ConvertValue(c, SCRIPT_TYPE_STRING);
		return;
	}
	case PN_ADD:
	{
		NumStrValue l, r;
		Child(0, l);
		Child(1, r);
		if (l.IsString() || r.IsString())
		{
			_Value.SetStr(l.GetString() + r.GetString());
			return;
		}
		_Value.Clear();
		_Value.m_Int = WrapInt(int64(l.m_Int) + r.m_Int);
		_Value.m_Float = l.m_Float + r.m_Float;
		_Value.m_Double = l.m_Double + r.m_Double;
		return;
	}
	default: TreeError(this, "Evaluate");
	}
}

int32 CScript::EvaluateInt(CParserNode* _pNode)
{
	if (_pNode && _pNode->m_Element.GetKind() == PN_TOINT)
	{
		CNumber n;
		// A condition that is a comparison: its 0 or 1 converts to itself.
		CParserNode* pChild = (_pNode->m_lpChildren.Len() > 0) ? ChildAt(_pNode, 0) : nullptr;
		if (pChild && pChild->m_Element.m_Kind == PN_CALLVALUE && EvaluateOperator(*pChild, n))
			return n.m_Int;
		EvaluateNumber(_pNode, n);
		return n.m_Int;
	}
	NumStrValue v;
	Evaluate(_pNode, v);
	return v.m_Int;
}

[[gnu::always_inline]] inline bool CScript::OperandNumber(CParserNode* _pNode, CNumber& _Num)
{
	if (_pNode)
	{
		// Integer literals and numeric variables of this script, the commonest
		// operands, are read without the call.
		const ParserNode& e = _pNode->m_Element;
		if (e.m_Kind == PN_INT)
		{
			SetNumber(_Num, e.GetInt(), 0.0f, 0.0);
			return false;
		}
		if (e.m_Kind == PN_VARIABLE)
		{
			uint32 Ref = e.GetVarRef();
			if ((Ref & 0xff) == SCRIPT_TYPE_INT)
				if (int32* p = FrameSlot(m_plInt, m_Base[VAR_INT], Ref))
				{
					SetNumber(_Num, *p, 0.0f, 0.0);
					return false;
				}
			if (IsNumericType(int(Ref & 0xff)))
			{
				ReadNumber(Ref, _Num);
				return false;
			}
		}
	}
	return EvaluateNumber(_pNode, _Num);
}

bool CScript::EvaluateNumber(CParserNode* _pNode, CNumber& _Num)
{
	if (!_pNode)
		TreeError(this, "Evaluate");
	const ParserNode& e = _pNode->m_Element;
	const int Kind = e.GetKind();
	auto Child = [&](int _i, CNumber& _n) -> bool {
		if (_i >= _pNode->m_lpChildren.Len())
			TreeError(this, "Evaluate");
		return OperandNumber(_pNode->m_lpChildren.GetBasePtr()[_i], _n);
	};
	switch (Kind)
	{
	case PN_INT: SetNumber(_Num, e.GetInt(), 0.0f, 0.0); return false;
	case PN_FLOAT: SetNumber(_Num, 0, e.GetFloat(), 0.0); return false;
	case PN_DOUBLE: SetNumber(_Num, 0, 0.0f, e.GetDouble()); return false;
	case PN_VARIABLE:
		if (IsNumericType(e.GetVarType()) && !e.IsCallingScript())
		{
			ReadNumber(e.GetVarRef(), _Num);
			return false;
		}
		break;
	case PN_CALLVALUE:
		if (int32(uint32(e.m_Value)) & SCRIPT_FUNCTION_BIT)
			return CallFunction(*_pNode, nullptr, &_Num);
		if (EvaluateOperator(*_pNode, _Num))
			return false;
		break;
	case PN_TOINT:
	case PN_TOFLOAT:
	case PN_TODOUBLE:
		// A string converts to zero, which is what Child leaves for it.
		Child(0, _Num);
		ConvertNumber(_Num, SCRIPT_TYPE_INT + (Kind - PN_TOINT));
		return false;
	case PN_NEGATE:
		if (!Child(0, _Num))
			SetNumber(_Num, WrapInt(-int64(_Num.m_Int)), -_Num.m_Float, -_Num.m_Double);
		return false;
	case PN_ADD:
	{
		CNumber r;
		bool bString = Child(0, _Num);
		bString |= Child(1, r);
		if (bString)
		{
			// Text joined to text: a string, zero as a number.
			SetNumber(_Num, 0, 0.0f, 0.0);
			return true;
		}
		if (IsIntOnly(_Num) && IsIntOnly(r))
			_Num.m_Int = WrapInt(int64(_Num.m_Int) + r.m_Int); // the other fields stay zero
		else
			SetNumber(_Num, WrapInt(int64(_Num.m_Int) + r.m_Int), _Num.m_Float + r.m_Float, _Num.m_Double + r.m_Double);
		return false;
	}
	case PN_SUB:
	{
		CNumber r;
		Child(0, _Num);
		Child(1, r);
		if (IsIntOnly(_Num) && IsIntOnly(r))
			_Num.m_Int = WrapInt(int64(_Num.m_Int) - r.m_Int);
		else
			SetNumber(_Num, WrapInt(int64(_Num.m_Int) - r.m_Int), _Num.m_Float - r.m_Float, _Num.m_Double - r.m_Double);
		return false;
	}
	case PN_POW:
	{
		CNumber r;
		Child(0, _Num);
		Child(1, r);
		SetNumber(_Num, 0, 0.0f, pow(NumberValue(_Num), NumberValue(r)));
		return false;
	}
	case PN_MUL:
	case PN_DIV:
	{
		CNumber l, r;
		Child(0, l);
		Child(1, r);
		bool bMul = (Kind == PN_MUL);
		if (IsIntOnly(l) && IsIntOnly(r))
		{
			if (bMul)
				SetNumber(_Num, WrapInt(int64(l.m_Int) * int64(r.m_Int)), 0.0f, 0.0);
			else
			{
				// INT_MIN / -1 has no 32-bit result either: both are refused alike.
				if (r.m_Int == 0 || (l.m_Int == INT32_MIN && r.m_Int == -1))
					ThrowError("Evaluate", "Division by zero.");
				SetNumber(_Num, WrapInt(int64(l.m_Int) / int64(r.m_Int)), 0.0f, 0.0);
			}
		}
		else if (l.m_Int != 0 || r.m_Int != 0 || l.m_Double != 0.0 || r.m_Double != 0.0)
			SetNumber(_Num, 0, 0.0f, bMul ? NumberValue(l) * NumberValue(r) : NumberValue(l) / NumberValue(r));
		else
			SetNumber(_Num, 0, bMul ? l.m_Float * r.m_Float : l.m_Float / r.m_Float, 0.0);
		return false;
	}
	default: break;
	}
	return EvaluateGeneral(_pNode, _Num);
}

// Strings, assignments, commands and the rest: the general evaluation, out of line so
// that EvaluateNumber keeps a small frame.
bool CScript::EvaluateGeneral(CParserNode* _pNode, CNumber& _Num)
{
	NumStrValue v;
	Evaluate(_pNode, v);
	return FromValue(v, _Num);
}

// The command a call node names when it is a built-in operator (SCRIPT_OP_*) whose
// handler has the form that operator is computed for: argument blocks for the
// comparisons and the integer operators, tree values for && and ||, tree statements
// for if and while. Null for every other command.
static const CommandListEntry* BuiltinOperator(const CParser* _pParser, const CParserNode& _Call)
{
	int32 Index = int32(uint32(_Call.m_Element.m_Value));
	if (!_pParser || Index < 0 || Index >= _pParser->GetNumCommands())
		return nullptr;
	const CommandListEntry& Entry = _pParser->GetCommandListEntry(Index);
	const int Op = Entry.m_Operator;
	if (Op == SCRIPT_OP_NONE || !Entry.m_Handler.IsValid() || !Entry.m_pClient)
		return nullptr;
	const bool bStatement = (Op == SCRIPT_OP_IF || Op == SCRIPT_OP_WHILE);
	const bool bTree = bStatement || Op == SCRIPT_OP_AND || Op == SCRIPT_OP_OR;
	const int Form = bStatement ? CScriptHandler::FORM_STATEMENT : bTree ? CScriptHandler::FORM_VALUE : CScriptHandler::FORM_ARGS;
	if (Entry.m_CallType != (bTree ? eCallType_Tree : eCallType_Args) || Entry.m_Handler.m_Form != Form)
		return nullptr;
	return &Entry;
}

bool CScript::EvaluateOperator(CParserNode& _Node, CNumber& _Num)
{
	const CommandListEntry* pEntry = BuiltinOperator(m_pParser, _Node);
	if (!pEntry || pEntry->m_Operator == SCRIPT_OP_IF || pEntry->m_Operator == SCRIPT_OP_WHILE)
		return false;
	const int Op = pEntry->m_Operator;
	// The operands as the handler's syntax gives them: conversion nodes to double for
	// the comparisons, to integer for the rest, each with its operand below it.
	const int nOperands = (Op == SCRIPT_OP_NOT) ? 1 : 2;
	const int ConvKind = (Op <= SCRIPT_OP_GREATEREQUAL) ? PN_TODOUBLE : PN_TOINT;
	if (_Node.GetNumChildren() != nOperands)
		return false;
	for (int i = 0; i < nOperands; i++)
	{
		CParserNode* pArg = ChildAt(&_Node, i);
		if (!pArg || pArg->m_Element.GetKind() != ConvKind || pArg->GetNumChildren() < 1)
			return false;
	}

	int32 Result = 0;
	if (ConvKind == PN_TODOUBLE)
	{
		// The handler compares the operands converted to doubles. Two integers compare
		// the same as integers, which needs no conversion.
		CParserNode* pLeft = ChildAt(ChildAt(&_Node, 0), 0);
		CParserNode* pRight = ChildAt(ChildAt(&_Node, 1), 0);
		CNumber l, r;
		if (IsLeaf(pLeft) && IsLeaf(pRight))
		{
			// Nothing can run while literals and variables are read: the tables stay.
			OperandNumber(pLeft, l);
			OperandNumber(pRight, r);
		}
		else
		{
			const void* pCommands = m_pParser->GetCommandListStorage();
			const void* pClasses = m_pParser->GetClassListStorage();
			const int nCommands = m_pParser->GetNumCommands();
			const int nClasses = m_pParser->GetNumClasses();
			OperandNumber(pLeft, l);
			OperandNumber(pRight, r);
			CheckTables(pCommands, pClasses, nCommands, nClasses);
		}
		if (IsIntOnly(l) && IsIntOnly(r))
		{
			Result = CompareOp(Op, l.m_Int, r.m_Int);
		}
		else
		{
			Result = CompareOp(Op, NumberValue(l), NumberValue(r));
		}
	}
	else
	{
		const void* pCommands = m_pParser->GetCommandListStorage();
		const void* pClasses = m_pParser->GetClassListStorage();
		const int nCommands = m_pParser->GetNumCommands();
		const int nClasses = m_pParser->GetNumClasses();
		if (Op == SCRIPT_OP_AND)
			Result = EvaluateInt(ChildAt(&_Node, 0)) ? (EvaluateInt(ChildAt(&_Node, 1)) != 0) : 0;
		else if (Op == SCRIPT_OP_OR)
		{
			Result = EvaluateInt(ChildAt(&_Node, 0));
			if (!Result)
				Result = EvaluateInt(ChildAt(&_Node, 1)) != 0;
		}
		else
		{
			int32 a = EvaluateInt(ChildAt(&_Node, 0));
			int32 b = (nOperands > 1) ? EvaluateInt(ChildAt(&_Node, 1)) : 0;
			Result = (Op == SCRIPT_OP_NOT) ? (a == 0) : (Op == SCRIPT_OP_BITAND) ? (a & b) : (a | b);
		}
		CheckTables(pCommands, pClasses, nCommands, nClasses);
	}
	SetNumber(_Num, Result, 0.0f, 0.0);
	return true;
}

int CScript::FindLeafComparison(CParserNode* _pCondition, CParserNode*& _pLeft, CParserNode*& _pRight)
{
	// The form EvaluateInt and EvaluateOperator compute directly: an integer conversion
	// of a built-in comparison whose two operands are double conversions of leaves.
	if (!_pCondition || _pCondition->m_Element.GetKind() != PN_TOINT || _pCondition->GetNumChildren() < 1)
		return SCRIPT_OP_NONE;
	CParserNode* pCall = ChildAt(_pCondition, 0);
	if (!pCall || pCall->m_Element.m_Kind != PN_CALLVALUE || pCall->GetNumChildren() != 2)
		return SCRIPT_OP_NONE;
	const CommandListEntry* pEntry = BuiltinOperator(m_pParser, *pCall);
	const int Op = pEntry ? int(pEntry->m_Operator) : int(SCRIPT_OP_NONE);
	if (Op < SCRIPT_OP_EQUAL || Op > SCRIPT_OP_GREATEREQUAL)
		return SCRIPT_OP_NONE;
	CParserNode* lpOperand[2];
	for (int i = 0; i < 2; i++)
	{
		CParserNode* pArg = ChildAt(pCall, i);
		if (!pArg || pArg->m_Element.GetKind() != PN_TODOUBLE || pArg->GetNumChildren() < 1 || !IsLeaf(ChildAt(pArg, 0)))
			return SCRIPT_OP_NONE;
		lpOperand[i] = ChildAt(pArg, 0);
	}
	_pLeft = lpOperand[0];
	_pRight = lpOperand[1];
	return Op;
}

bool CScript::ExecuteStatementOperator(CParserNode& _Node, int32& _Code)
{
	const CommandListEntry* pEntry = BuiltinOperator(m_pParser, _Node);
	const int Op = pEntry ? int(pEntry->m_Operator) : int(SCRIPT_OP_NONE);
	if (Op != SCRIPT_OP_IF && Op != SCRIPT_OP_WHILE)
		return false;
	// The children as the handlers take them: a missing one is null.
	const int nChildren = _Node.GetNumChildren();
	auto Child = [&](int _i) { return (_i < nChildren) ? ChildAt(&_Node, _i) : nullptr; };
	if (Op == SCRIPT_OP_IF)
	{
		_Code = EvaluateInt(Child(0)) ? Execute(Child(1)) : Execute(Child(2));
		return true;
	}
	CParserNode* pCondition = Child(0);
	CParserNode* pBody = Child(1);
	_Code = SCRIPT_CODE_CONTINUE;
	// A condition that compares two literals or numeric variables of this script is
	// looked up once; each pass then only checks that the command list is the one it
	// was looked up in, and reads and compares the two operands.
	CParserNode* pLeft = nullptr;
	CParserNode* pRight = nullptr;
	const int CompareOperator = FindLeafComparison(pCondition, pLeft, pRight);
	const CommandListEntry* pCommands = static_cast<const CommandListEntry*>(m_pParser->GetCommandListStorage());
	const int nCommands = m_pParser->GetNumCommands();
	const int iCompare = CompareOperator ? int32(uint32(ChildAt(pCondition, 0)->m_Element.m_Value)) : 0;
	auto Condition = [&]() -> int32 {
		if (CompareOperator && m_pParser->GetCommandListStorage() == pCommands && m_pParser->GetNumCommands() == nCommands &&
			pCommands[iCompare].m_Operator == CompareOperator)
		{
			CNumber l, r;
			OperandNumber(pLeft, l);
			OperandNumber(pRight, r);
			if (IsIntOnly(l) && IsIntOnly(r))
				return CompareOp(CompareOperator, l.m_Int, r.m_Int);
			return CompareOp(CompareOperator, NumberValue(l), NumberValue(r));
		}
		return EvaluateInt(pCondition);
	};
	while (Condition())
	{
		int32 Code = Execute(pBody);
		if (Code == SCRIPT_CODE_BREAK)
			break;
		if (Code != SCRIPT_CODE_CONTINUE)
		{
			_Code = Code;
			break;
		}
	}
	return true;
}

void CScript::CheckTables(const void* _pCommands, const void* _pClasses, int _nCommands, int _nClasses)
{
	if (_pCommands != m_pParser->GetCommandListStorage() || _pClasses != m_pParser->GetClassListStorage() ||
		_nCommands != m_pParser->GetNumCommands() || _nClasses != m_pParser->GetNumClasses())
		ThrowError("Execute", "Essential arrays changed during execution of user function.");
}

// ---------------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------------
bool CScript::CallFunction(CParserNode& _Node, NumStrValue* _pValue, CNumber* _pNum)
{
	CScript* pRun = _Node.m_Element.IsCallingScript() ? m_pCallingScript : this;
	if (!pRun || !m_plInt)
		TreeError(this, "Execute");
	int iFunc = int(uint32(_Node.m_Element.m_Value) & 0xffff);
	const FunctionEntry& Func = pRun->GetFunction(uint16(iFunc));
	CParserNode* pRoot = Func.m_pTree ? Func.m_pTree->GetRoot() : nullptr;
	if (!pRoot)
		ThrowError("Execute", "Empty script");

	// Recursion without end would run the stack out: calls nest only so deep.
	if (m_pParser && m_pParser->m_CallDepth >= SCRIPT_MAX_CALLDEPTH)
		ThrowError("Execute", "Script calls nested too deep.");

	// The arguments are evaluated in the caller's frame: numbers as numbers, strings
	// into a slot of the argument block of this nesting level (taken only then).
	// A function may have more parameters than an argument block holds: such a call
	// keeps its arguments on the heap instead.
	const int nArgs = _Node.GetNumChildren();
	const bool bManyArgs = nArgs > SCRIPT_MAX_ARGS;
	std::optional<CArgsLease> Lease;
	CNumber lNumFixed[SCRIPT_MAX_ARGS];
	int lArgTypeFixed[SCRIPT_MAX_ARGS];
	std::vector<CNumber> lNumMany;
	std::vector<int> lArgTypeMany;
	std::vector<NumStrValue> lStrMany;
	if (bManyArgs)
	{
		lNumMany.resize(size_t(nArgs));
		lArgTypeMany.resize(size_t(nArgs));
		lStrMany.resize(size_t(nArgs));
	}
	CNumber* lNum = bManyArgs ? lNumMany.data() : lNumFixed;
	int* lArgType = bManyArgs ? lArgTypeMany.data() : lArgTypeFixed;
	auto StrArg = [&](int _i) -> NumStrValue& { return bManyArgs ? lStrMany[size_t(_i)] : Lease->m_Args.m_lArgs[_i]; };
	for (int i = 0; i < nArgs; i++)
	{
		CParserNode* pArg = ChildAt(&_Node, i);
		int k = pArg ? pArg->m_Element.GetKind() : 0;
		if (k < PN_TOINT || k > PN_TOSTRING)
			TreeError(this, "Execute");
		lArgType[i] = k - PN_TOINT;
		if (k != PN_TOSTRING)
		{
			EvaluateNumber(pArg, lNum[i]); // converted to the parameter's type already
			continue;
		}
		if (!bManyArgs && !Lease)
			Lease.emplace(m_lpArgs, m_nArgsInUse);
		if (!bManyArgs)
			Lease->m_Args.m_nArgs = i + 1;
		NumStrValue& Slot = StrArg(i);
		Slot.Clear();
		Evaluate(pArg, Slot);
	}

	// The callee's frame goes on top of the running arrays (of this script, also for
	// a function of the calling script).
	TList_Vector<int32>* plInt = pRun->m_plInt;
	TList_Vector<fp32>* plFloat = pRun->m_plFloat;
	TList_Vector<fp64>* plDouble = pRun->m_plDouble;
	TList_Vector<CStr>* plStr = pRun->m_plStr;
	int32 OldBase[4];
	memcpy(OldBase, pRun->m_Base, sizeof(OldBase));
	int32 NewBase[4] = {m_plInt->Len(), m_plFloat->Len(), m_plDouble->Len(), m_plStr->Len()};
	TList_Vector<int32>& lInt = *m_plInt;
	TList_Vector<fp32>& lFloat = *m_plFloat;
	TList_Vector<fp64>& lDouble = *m_plDouble;
	TList_Vector<CStr>& lStr = *m_plStr;

	auto Unwind = [&]() {
		PopFrame(lInt, NewBase[VAR_INT]);
		PopFrame(lFloat, NewBase[VAR_FLOAT]);
		PopFrame(lDouble, NewBase[VAR_DOUBLE]);
		PopFrame(lStr, NewBase[VAR_STR]);
		pRun->m_plInt = plInt;
		pRun->m_plFloat = plFloat;
		pRun->m_plDouble = plDouble;
		pRun->m_plStr = plStr;
		memcpy(pRun->m_Base, OldBase, sizeof(OldBase));
	};

	try
	{
		GrowFrame(lInt, NewBase[VAR_INT], Func.m_nVars[VAR_INT], int32(0));
		GrowFrame(lFloat, NewBase[VAR_FLOAT], Func.m_nVars[VAR_FLOAT], fp32(0));
		GrowFrame(lDouble, NewBase[VAR_DOUBLE], Func.m_nVars[VAR_DOUBLE], fp64(0));
		if (Func.m_nVars[VAR_STR] > 0 || lStr.Len() != NewBase[VAR_STR])
			GrowFrameSlots(lStr, NewBase[VAR_STR], Func.m_nVars[VAR_STR], CStr());
		int nUsed[4] = {0, 0, 0, 0};
		for (int i = 0; i < nArgs; i++)
		{
			int t = lArgType[i];
			if (nUsed[t] >= Func.m_nVars[t])
				ThrowError("Execute", "Too many parameters.");
			int Slot = NewBase[t] + nUsed[t]++;
			switch (t)
			{
			case VAR_INT: lInt[Slot] = lNum[i].m_Int; break;
			case VAR_FLOAT: lFloat[Slot] = lNum[i].m_Float; break;
			case VAR_DOUBLE: lDouble[Slot] = lNum[i].m_Double; break;
			default: lStr[Slot] = ConvertValue(StrArg(i), SCRIPT_TYPE_STRING).m_Str; break;
			}
		}
		pRun->m_plInt = &lInt;
		pRun->m_plFloat = &lFloat;
		pRun->m_plDouble = &lDouble;
		pRun->m_plStr = &lStr;
		memcpy(pRun->m_Base, NewBase, sizeof(NewBase));
		// A break or a wait inside the function only ends it.
		if (m_pParser)
			m_pParser->m_CallDepth++;
		try
		{
			pRun->Execute(pRoot);
		}
		catch (...)
		{
			if (m_pParser)
				m_pParser->m_CallDepth--;
			throw;
		}
		if (m_pParser)
			m_pParser->m_CallDepth--;
	}
	catch (...)
	{
		Unwind();
		throw;
	}
	Unwind();
	bool bString = false;
	if (_pValue)
		*_pValue = pRun->m_ReturnValue;
	if (_pNum)
		bString = FromValue(pRun->m_ReturnValue, *_pNum);
	pRun->m_ReturnValue.Clear();
	return bString;
}

void CScript::CallCommand(CParserNode& _Node, NumStrValue* _pValue, int32* _pCode)
{
	int32 Index = int32(uint32(_Node.m_Element.m_Value));
	if (Index & SCRIPT_FUNCTION_BIT)
	{
		CallFunction(_Node, _pValue, nullptr);
		return;
	}
	const char* pUnknown = _pCode ? "Unknown command in parsing tree." : "Unknown command or operator in parsing tree.";
	if (!m_pParser || Index < 0 || Index >= m_pParser->GetNumCommands())
		ThrowError("Execute", pUnknown);
	// What the call needs of the entry is read now: a handler may register commands,
	// which moves the list.
	const CommandListEntry& rEntry = m_pParser->GetCommandListEntry(Index);
	const CScriptHandler Handler = rEntry.m_Handler;
	CReferenceCount* pClient = rEntry.m_pClient;
	const eCallType CallType = rEntry.m_CallType;
	const uint8 ResultType = rEntry.m_ResultType;
	if (!Handler.IsValid() || !pClient)
		ThrowError("Execute", pUnknown);
	if (_Node.GetNumChildren() > SCRIPT_MAX_ARGS)
		ThrowError("Execute", "Too many parameters.");

	const void* pCommands = m_pParser->GetCommandListStorage();
	const void* pClasses = m_pParser->GetClassListStorage();
	int nCommands = m_pParser->GetNumCommands();
	int nClasses = m_pParser->GetNumClasses();

	if (CallType == eCallType_Tree)
	{
		if (Handler.m_Form == CScriptHandler::FORM_STATEMENT)
		{
			int32 Code = (pClient->*Handler.m_pfnStatement)(_Node, *this);
			if (_pCode)
				*_pCode = Code;
		}
		else if (Handler.m_Form == CScriptHandler::FORM_VALUE)
		{
			NumStrValue v;
			(pClient->*Handler.m_pfnValue)(_Node, *this, v);
			if (_pValue)
				*_pValue = std::move(v);
		}
		else
			ThrowError("Execute", pUnknown);
	}
	else
	{
		if (Handler.m_Form != CScriptHandler::FORM_ARGS)
			ThrowError("Execute", pUnknown);
		// The arguments are evaluated straight into the block's slots.
		CArgsLease Lease(m_lpArgs, m_nArgsInUse);
		CScriptArgs& Args = Lease.m_Args;
		for (int i = 0; i < _Node.GetNumChildren(); i++)
		{
			CParserNode* pArg = ChildAt(&_Node, i);
			int k = pArg ? pArg->m_Element.GetKind() : 0;
			if (k < PN_TOINT || k > PN_TOSTRING)
				TreeError(this, "Execute");
			NumStrValue& Slot = Args.m_lArgs[i];
			Args.m_Types[i] = uint8(SCRIPT_TYPE_INT + (k - PN_TOINT));
			Args.m_nArgs = i + 1;
			if (k != PN_TOSTRING)
			{
				CNumber n;
				EvaluateNumber(pArg, n);
				ToValue(n, Slot);
			}
			else
			{
				Slot.Clear();
				Evaluate(pArg, Slot);
				if (!Slot.IsString())
					Slot.SetStr(Slot.GetString());
			}
		}
		NumStrValue r;
		(pClient->*Handler.m_pfnArgs)(Args, r);
		if (_pValue)
		{
			switch (ResultType)
			{
			case SCRIPT_TYPE_INT: _pValue->SetInt(r.m_Int); break;
			case SCRIPT_TYPE_FLOAT: _pValue->SetFloat(r.m_Float); break;
			case SCRIPT_TYPE_DOUBLE: _pValue->SetDouble(r.m_Double); break;
			case SCRIPT_TYPE_STRING: _pValue->SetStr(r.m_Str); break;
			default: *_pValue = std::move(r); break;
			}
		}
	}

	if (_pValue && !_pCode)
		CheckTables(pCommands, pClasses, nCommands, nClasses);
}

// ---------------------------------------------------------------------------------
// Dynamic blocks
// ---------------------------------------------------------------------------------
void CScript::ExecuteDynamic(CParserNode& _Node)
{
	DynamicCodeInfo* pInfo = static_cast<DynamicCodeInfo*>(_Node.m_Element.GetPtr());
	if (!pInfo || !m_pParser)
		TreeError(this, "Execute");
	m_pParser->RegTempVariables(&pInfo->m_Variables);
	m_pParser->RegTempCommands(&pInfo->m_Functions);
	try
	{
		TPtr<CScript> spScript = m_pParser->BuildScript(pInfo->m_Code.Str(), pInfo->m_Code.Len(), this);
		// The block's names refer to this script only while it compiles.
		m_pParser->UnregTemps();
		int32 ID = spScript->NewInstance();
		spScript->Execute(ID);
	}
	catch (CCException&)
	{
		m_pParser->UnregTemps();
		ThrowError("Execute", "Error while processing dynamic script.");
	}
	m_pParser->UnregTemps();
}
