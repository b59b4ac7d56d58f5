// The script language: command registration (CScriptClient, CParser::RegClass and
// friends), the compiler of script text into parse trees (CParser::BuildScript) and
// the tree-walking interpreter (CScript) with its execution instances.
//
// Every statement, operator and function of the language apart from arithmetic,
// assignment, declarations and the reserved words "return", "break", "wait",
// "dynamic" and "defined" is a command registered by a script client with a syntax
// string that is also its grammar. A handler is a member function of the client's
// class; it is called on the client object given to RegClass or BeginRegisterClass,
// in one of three forms:
//
//   eCallType_Args, any result type:
//       void Fn(const CScriptArgs& _Args, NumStrValue& _Result);
//     _Args holds the evaluated "<i_expr>", "<f_expr>", "<d_expr>" and "<str_expr>"
//     slots in slot order; the handler writes the field of its result type into
//     _Result (m_Int for 9, m_Float for 10, m_Double for 11, m_Str for 12; nothing
//     for 0).
//   eCallType_Tree, result type 0 (a statement):
//       int32 Fn(CParserNode& _Node, CScript& _Script);
//     returns a control code (SCRIPT_CODE_*).
//   eCallType_Tree, any other result type (a value):
//       void Fn(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
//
// Tree handlers evaluate and execute their children with CScript::Evaluate and
// CScript::Execute, and read and write variables with CScript::GetVariable and
// CScript::SetVariable.
//
// One thread at a time per parser and its scripts.
#ifndef MSCRIPT_H
#define MSCRIPT_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "MDA_Vector.h"
#include "MDA_Tree.h"
#include "MDA_ListLinked.h"

#include <bit>

class CParser;
class CScript;
class CScriptArgs;

// ---------------------------------------------------------------------------------
// Type codes of constants, variables, literals and command results.
// ---------------------------------------------------------------------------------
enum
{
	SCRIPT_TYPE_VOID = 0,
	SCRIPT_TYPE_INT = 9,		// 32-bit signed integer
	SCRIPT_TYPE_FLOAT = 10,		// 32-bit float
	SCRIPT_TYPE_DOUBLE = 11,	// 64-bit float
	SCRIPT_TYPE_STRING = 12,	// CStr
	SCRIPT_TYPE_SAMEASVAR = 99, // number of the variable operand's type (++ and --)
};

// How a command's handler is called.
enum eCallType
{
	eCallType_Args = 0, // evaluated typed arguments
	eCallType_Tree = 1, // the command's parse-tree node and the running script
};

// Control codes of statement execution.
enum
{
	SCRIPT_CODE_CONTINUE = 0,
	SCRIPT_CODE_RETURN = 1,
	SCRIPT_CODE_WAIT = 2,
	SCRIPT_CODE_BREAK = 3,
};

// Parse-tree node kinds (the low 7 bits of ParserNode::m_Kind).
enum
{
	PN_BLOCK = 1,
	PN_RETURN = 2,
	PN_WAIT = 3,
	PN_BREAK = 4,
	PN_CALL = 5,
	PN_CALLVALUE = 6,
	PN_VARIABLE = 7,
	PN_ASSIGN = 8,
	PN_INT = 9,
	PN_FLOAT = 10,
	PN_DOUBLE = 11,
	PN_STRING = 12,
	PN_TOINT = 20,
	PN_TOFLOAT = 21,
	PN_TODOUBLE = 22,
	PN_TOSTRING = 23,
	PN_NEGATE = 24,
	PN_ADD = 40,
	PN_SUB = 41,
	PN_MUL = 42,
	PN_DIV = 43,
	PN_POW = 44,
	PN_DYNAMIC = 98,

	PN_KIND_MASK = 0x7f,
	PN_FLAG_CALLINGSCRIPT = 0x80, // the name came from a dynamic block's copied tables
};

enum
{
	SCRIPT_FUNCTION_BIT = 1 << 30, // command index of a script function: bit + number
	SCRIPT_MAX_ARGS = 32,		   // arguments an eCallType_Args handler can receive
	SCRIPT_MAX_WORD = 255,		   // longest word, grammar word or string literal
	SCRIPT_NO_MAIN = 0xffff,	   // main function number of a script without main
	SCRIPT_MAX_CALLDEPTH = 256,	   // script-function calls nested at run time, per parser
};

// ---------------------------------------------------------------------------------
// NumStrValue: the value of every expression, argument, constant and result. A number
// (kind 0) is the sum of its three numeric fields; a string (kind 1) is m_Str.
// ---------------------------------------------------------------------------------
class NumStrValue
{
public:
	enum
	{
		KIND_NUMBER = 0,
		KIND_STRING = 1,
	};

	int32 m_Kind;
	int32 m_Int;
	fp32 m_Float;
	fp64 m_Double;
	CStr m_Str;

	// The zero number.
	NumStrValue();
	// A number held in the double field.
	explicit NumStrValue(fp64 _Value);
	// A string (kind 1).
	explicit NumStrValue(const CStr& _Str);
	explicit NumStrValue(const char* _pStr);

	// An integer number (kind 0, only m_Int set).
	static NumStrValue FromInt(int32 _Value);
	static NumStrValue FromFloat(fp32 _Value);

	// Back to the zero number (string emptied).
	void Clear();
	bool IsString() const { return m_Kind == KIND_STRING; }
	// The number's value: double + (float + integer) in extended precision, narrowed to
	// a double. A string yields 0.
	fp64 GetNumber() const;
	// The number rounded half away from zero and clamped to the 32-bit range; a string
	// yields 0.
	int32 GetInteger() const;
	// The rounding of GetInteger over the three numeric fields, shared with the
	// interpreter's string-free numbers.
	static int32 RoundFields(int32 _Int, fp32 _Float, fp64 _Double);
	// The value as text: a string as it is; a number as "%f" of its value when its float
	// or double field is non-zero, else "%d" of its integer field.
	CStr GetString() const;

	// Make the value a number of one field (the others zeroed) or a string.
	void SetInt(int32 _Value);
	void SetFloat(fp32 _Value);
	void SetDouble(fp64 _Value);
	void SetStr(const CStr& _Str);
};

// ---------------------------------------------------------------------------------
// ParserNode: the record of a parse-tree node: kind (bit 7: refers to the calling
// script) and a 64-bit value whose meaning depends on the kind.
// ---------------------------------------------------------------------------------
class ParserNode
{
public:
	uint8 m_Kind;
	uint64 m_Value;

	ParserNode() : m_Kind(0), m_Value(0) {}
	ParserNode(uint8 _Kind, uint64 _Value) : m_Kind(_Kind), m_Value(_Value) {}

	// The node kind without the calling-script bit.
	int GetKind() const { return m_Kind & PN_KIND_MASK; }
	bool IsCallingScript() const { return (m_Kind & PN_FLAG_CALLINGSCRIPT) != 0; }

	// The value read as each kind stores it (bit copies of the low bytes).
	int32 GetInt() const { return int32(uint32(m_Value)); }
	fp32 GetFloat() const { return std::bit_cast<fp32>(uint32(m_Value)); }
	fp64 GetDouble() const { return std::bit_cast<fp64>(m_Value); }
	void* GetPtr() const { return reinterpret_cast<void*>(umint(m_Value)); }
	void SetInt(int32 _Value);
	void SetFloat(fp32 _Value);
	void SetDouble(fp64 _Value);
	void SetPtr(const void* _p);

	// For PN_VARIABLE and PN_ASSIGN: the variable reference (index << 8 | type), its
	// type code and its index.
	uint32 GetVarRef() const { return uint32(m_Value); }
	int GetVarType() const { return int(m_Value & 0xff); }
	int GetVarIndex() const { return int((m_Value >> 8) & 0xffffff); }
};

typedef TTNode_Var<ParserNode> CParserNode;
typedef TTree_Var<ParserNode> CParserTree;

// ---------------------------------------------------------------------------------
// Registration records.
// ---------------------------------------------------------------------------------

// An entry of the command table (ordered by name; equal names keep registration
// order along right links).
class CommandEntry
{
public:
	int32 m_Index;		// command list index, or SCRIPT_FUNCTION_BIT + function number
	CStr m_Name;
	CStr m_Syntax;		// the whole syntax string as registered
	uint8 m_ResultType; // type code

	CommandEntry() : m_Index(0), m_ResultType(0) {}
};

// An entry of the name table of constants and variables.
class VariableEntry
{
public:
	uint8 m_Type;	// 9 to 12
	uint16 m_Index; // constant table index, or the variable's slot within its type
	CStr m_Name;
	bool m_bConstant;
	CReferenceCount* m_pOwner; // client that registered a constant; null for variables

	VariableEntry() : m_Type(0), m_Index(0), m_bConstant(false), m_pOwner(nullptr) {}
};

// Exact name order (byte by byte, unsigned) for the two search trees.
class CScriptNameCompare
{
public:
	static int CompareNames(const char* _pA, const char* _pB);
	template <class TA, class TB>
	static int Compare(const TA& _a, const TB& _b)
	{
		return CompareNames(NameOf(_a), NameOf(_b));
	}

private:
	static const char* NameOf(const CommandEntry& _e) { return _e.m_Name.Str(); }
	static const char* NameOf(const VariableEntry& _e) { return _e.m_Name.Str(); }
	static const char* NameOf(const char* _p) { return _p ? _p : ""; }
	static const char* NameOf(const CStr& _s) { return _s.Str(); }
};

typedef TSearchTree<CommandEntry, CScriptNameCompare> CCommandTree;
typedef TSearchTree<VariableEntry, CScriptNameCompare> CVariableTree;

// Handler member-function forms, all on the client's class (see the top of the file).
typedef void (CReferenceCount::*PFN_SCRIPTARGS)(const CScriptArgs& _Args, NumStrValue& _Result);
typedef int32 (CReferenceCount::*PFN_SCRIPTSTATEMENT)(CParserNode& _Node, CScript& _Script);
typedef void (CReferenceCount::*PFN_SCRIPTVALUE)(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);

// One handler of one of the three forms, or none (the reserved words).
class CScriptHandler
{
public:
	enum
	{
		FORM_NONE = 0,
		FORM_ARGS = 1,
		FORM_STATEMENT = 2,
		FORM_VALUE = 3,
	};

	int m_Form;
	PFN_SCRIPTARGS m_pfnArgs;
	PFN_SCRIPTSTATEMENT m_pfnStatement;
	PFN_SCRIPTVALUE m_pfnValue;

	CScriptHandler() : m_Form(FORM_NONE), m_pfnArgs(nullptr), m_pfnStatement(nullptr), m_pfnValue(nullptr) {}
	bool IsValid() const { return m_Form != FORM_NONE; }

	// Handlers of a class derived from CReferenceCount (non-virtually).
	template <class T>
	static CScriptHandler Args(void (T::*_pfn)(const CScriptArgs&, NumStrValue&))
	{
		CScriptHandler h;
		h.m_Form = _pfn ? FORM_ARGS : FORM_NONE;
		h.m_pfnArgs = static_cast<PFN_SCRIPTARGS>(_pfn);
		return h;
	}
	template <class T>
	static CScriptHandler Statement(int32 (T::*_pfn)(CParserNode&, CScript&))
	{
		CScriptHandler h;
		h.m_Form = _pfn ? FORM_STATEMENT : FORM_NONE;
		h.m_pfnStatement = static_cast<PFN_SCRIPTSTATEMENT>(_pfn);
		return h;
	}
	template <class T>
	static CScriptHandler Value(void (T::*_pfn)(CParserNode&, CScript&, NumStrValue&))
	{
		CScriptHandler h;
		h.m_Form = _pfn ? FORM_VALUE : FORM_NONE;
		h.m_pfnValue = static_cast<PFN_SCRIPTVALUE>(_pfn);
		return h;
	}
};

// Built-in operators the interpreter computes itself instead of calling their handler
// (the result is the one the handler gives).
enum
{
	SCRIPT_OP_NONE = 0,
	SCRIPT_OP_EQUAL,        // <d_expr>==<d_expr>, and so on: 1 or 0
	SCRIPT_OP_NOTEQUAL,
	SCRIPT_OP_LESS,
	SCRIPT_OP_GREATER,
	SCRIPT_OP_LESSEQUAL,
	SCRIPT_OP_GREATEREQUAL,
	SCRIPT_OP_AND,          // <i_expr>'&&'<i_expr>: 0 without the right side when the left is 0
	SCRIPT_OP_OR,           // <i_expr>'||'<i_expr>: the left when it is not 0
	SCRIPT_OP_NOT,          // !<i_expr>
	SCRIPT_OP_BITAND,       // <i_expr>'&'<i_expr>
	SCRIPT_OP_BITOR,        // <i_expr>'|'<i_expr>
	SCRIPT_OP_IF,           // if (<i_expr>) <stat> [else <stat>]: the statement chosen runs
	SCRIPT_OP_WHILE,        // while (<i_expr>) <stat>: until the condition is 0, a break or another code
};

// An entry of the command list, indexed by command index.
class CommandListEntry
{
public:
	CScriptHandler m_Handler;
	CReferenceCount* m_pClient; // not owned
	eCallType m_CallType;
	uint8 m_ResultType;
	uint8 m_Operator; // SCRIPT_OP_*: set by the client whose handler computes that operator

	CommandListEntry() : m_pClient(nullptr), m_CallType(eCallType_Args), m_ResultType(0), m_Operator(SCRIPT_OP_NONE) {}
};

// What one client registered: inclusive ranges (last = first - 1 when empty) of the
// command list and of the four constant tables.
class ClassEntry
{
public:
	enum
	{
		RANGE_COMMAND = 0,
		RANGE_INT = 1,
		RANGE_FLOAT = 2,
		RANGE_DOUBLE = 3,
		RANGE_STRING = 4,
		RANGE_COUNT = 5,
	};

	CReferenceCount* m_pClient; // not owned
	int32 m_First[RANGE_COUNT];
	int32 m_Last[RANGE_COUNT];

	ClassEntry() : m_pClient(nullptr)
	{
		for (int i = 0; i < RANGE_COUNT; i++)
		{
			m_First[i] = 0;
			m_Last[i] = -1;
		}
	}
	int32 GetCount(int _Range) const { return m_Last[_Range] - m_First[_Range] + 1; }
};

// A dynamic block: its source text and copies of the variables and script functions
// visible where it is written.
class DynamicCodeInfo
{
public:
	CStr m_Code;
	CVariableTree m_Variables;
	CCommandTree m_Functions;
};

// ---------------------------------------------------------------------------------
// CScriptArgs: the evaluated arguments of an eCallType_Args handler, in slot order.
// ---------------------------------------------------------------------------------
class CScriptArgs
{
public:
	int m_nArgs;
	uint8 m_Types[SCRIPT_MAX_ARGS]; // type code of each argument (9 to 12)
	NumStrValue m_lArgs[SCRIPT_MAX_ARGS];

	CScriptArgs() : m_nArgs(0) {}
	int Len() const { return m_nArgs; }
	// Argument _i as its slot gave it; an index outside 0 .. Len() - 1 throws
	// CCException "Argument index out of range. (%d)". A slot of another type gives
	// its value converted.
	int32 GetInt(int _i) const;
	fp32 GetFloat(int _i) const;
	fp64 GetDouble(int _i) const;
	const CStr& GetStr(int _i) const;
	// Appends one argument; more than SCRIPT_MAX_ARGS throws "Too many parameters.".
	void Add(uint8 _Type, const NumStrValue& _Value);
};

// ---------------------------------------------------------------------------------
// CScriptClient: an object that registers commands and constants.
// ---------------------------------------------------------------------------------
class CScriptClient : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// Calls _Parser.RegCommand and _Parser.RegConstant for everything the client offers.
	virtual void Register(CParser& _Parser);
};

// ---------------------------------------------------------------------------------
// Compiled functions and execution instances.
// ---------------------------------------------------------------------------------
class FunctionEntry
{
public:
	CParserTree* m_pTree; // owned by the script
	CStr m_Name;
	uint8 m_ResultType;
	int32 m_nVars[4]; // integer, float, double and string variables (parameters first)

	FunctionEntry() : m_pTree(nullptr), m_ResultType(0)
	{
		for (int i = 0; i < 4; i++)
			m_nVars[i] = 0;
	}
};

class InstanceEntry
{
public:
	int32 m_ID;
	CParserNode* m_pSuspendedBlock; // block to resume, or null
	int32 m_iNextStatement;			// index of the next statement in it
	int32 m_WaitCount;				// refreshes still to wait
	bool m_bWaiting;				// suspended (also when nothing is left to resume)
	TList_Vector<int32> m_lInt;
	TList_Vector<fp32> m_lFloat;
	TList_Vector<fp64> m_lDouble;
	TList_Vector<CStr> m_lStr;

	InstanceEntry() : m_ID(0), m_pSuspendedBlock(nullptr), m_iNextStatement(0), m_WaitCount(0), m_bWaiting(false) {}
};

// ---------------------------------------------------------------------------------
// CScript: the parse trees of a compilation plus its execution instances.
// ---------------------------------------------------------------------------------
class CScript : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// Created by CParser::BuildScript. _pParser must outlive the script; _pCallingScript
	// (null except for a dynamic block's script) must outlive it too.
	CScript(CParser* _pParser, CScript* _pCallingScript);
	~CScript();

	CParser* GetParser() const { return m_pParser; }
	// The script whose dynamic block this script was compiled from, or null.
	CScript* GetCallingScript() const { return m_pCallingScript; }

	// Instances. NewInstance returns the new id (ids start at 1 and are not reused);
	// RemoveInstance throws "Invalid script instance." for an unknown id.
	int32 NewInstance();
	void RemoveInstance(int32 _ID);
	int GetNumInstances() const { return m_lInstances.Len(); }
	// Whether the instance is waiting; "Invalid instance." for an unknown id.
	bool IsWaiting(int32 _ID);

	// Runs main on instance _ID (or continues it when waiting): true when finished,
	// false while waiting. "Invalid instance.", "No main function found in script.".
	bool Execute(int32 _ID);
	// Runs the function named _pFunction (exact) with _nArgs arguments (_pArgs may be
	// null when 0; numbers go in by their integer field, strings as strings); copies
	// the return value into _pResult (may be null) when finished. "Undefined command:
	// %s", "Invalid instance.".
	bool Execute(int32 _ID, const char* _pFunction, const NumStrValue* _pArgs, int _nArgs, NumStrValue* _pResult);
	// Continues a waiting instance: true when it finished during this call.
	bool Refresh(int32 _ID);

	// Runs one statement node (null: nothing) of the running frame; returns its
	// control code.
	int32 Execute(CParserNode* _pNode);
	// Computes one expression node into _Value, which the caller prepares as the zero
	// number (NumStrValue()).
	void Evaluate(CParserNode* _pNode, NumStrValue& _Value);
	// The integer field of the node's value: the same as Evaluate into a zero number
	// and reading m_Int, without building the value (for conditions).
	int32 EvaluateInt(CParserNode* _pNode);

	// Reads and writes a variable of the running frame by reference (index << 8 |
	// type). A reference outside the frame throws "Error in parsing tree.".
	void GetValue(uint32 _VarRef, NumStrValue& _Value);
	void SetValue(uint32 _VarRef, const NumStrValue& _Value);
	// The same for a PN_VARIABLE node, in the calling script's frame when the node
	// refers to it.
	void GetVariable(const CParserNode& _VarNode, NumStrValue& _Value);
	void SetVariable(const CParserNode& _VarNode, const NumStrValue& _Value);

	// Function _iFunc (the list's range error outside it); count; main's number
	// (SCRIPT_NO_MAIN without one); the number of a function by exact name, -1 if none.
	const FunctionEntry& GetFunction(uint16 _iFunc) const;
	int GetNumFunctions() const { return m_lFunctions.Len(); }
	uint16 GetMainFunction() const { return m_iMain; }
	int FindFunction(const char* _pName) const;

	// The value the last return statement left.
	NumStrValue& GetReturnValue() { return m_ReturnValue; }

	// Empties the variable arrays of every instance.
	void FreeTempAllocations();

	// Building (used by the parser): AddFunction takes ownership of _Entry.m_pTree and
	// returns the number; AddString keeps a heap copy and returns it (owned by the
	// script); AddDynamicCode takes ownership of _pInfo.
	int AddFunction(const FunctionEntry& _Entry);
	CStr* AddString(const CStr& _Str);
	void AddDynamicCode(DynamicCodeInfo* _pInfo);
	void SetMainFunction(uint16 _iFunc) { m_iMain = _iFunc; }

	// A number as the interpreter computes it: the three fields of a NumStrValue
	// number, without a string.
	struct CNumber
	{
		int32 m_Int;
		fp32 m_Float;
		fp64 m_Double;
	};

protected:
	// Computes an expression node as a number (all numeric uses of a value go through
	// here). True when the value is a string: the number is then zero, which is what
	// every numeric use makes of a string.
	bool EvaluateNumber(CParserNode* _pNode, CNumber& _Num);
	// The same for a call of a built-in operator; false, with nothing evaluated, when
	// the command is none (the general call then runs and reports what is wrong).
	bool EvaluateOperator(CParserNode& _Node, CNumber& _Num);
	// EvaluateNumber of what is not a number: through a value.
	[[gnu::noinline]] bool EvaluateGeneral(CParserNode* _pNode, CNumber& _Num);
	// Statement paths Execute calls out of line: a wait, a return of a string, a value
	// call and an assignment whose values are not kept.
	[[gnu::noinline]] int32 Wait(CParserNode& _Node);
	[[gnu::noinline]] void ReturnValue(CParserNode& _Node, int _Type);
	[[gnu::noinline]] int32 CallDiscard(CParserNode& _Node);
	[[gnu::noinline]] void AssignDiscard(CParserNode& _Node);
	// The same for the built-in statements (if, while): false, with nothing run, when
	// the command is not one of them; else runs it and leaves its code in _Code.
	bool ExecuteStatementOperator(CParserNode& _Node, int32& _Code);
	// The built-in comparison (SCRIPT_OP_*) of two leaves that a loop condition is, with
	// its operands; SCRIPT_OP_NONE for any other condition.
	int FindLeafComparison(CParserNode* _pCondition, CParserNode*& _pLeft, CParserNode*& _pRight);
	// EvaluateNumber of an operand, reading literals and variables without the call.
	bool OperandNumber(CParserNode* _pNode, CNumber& _Num);
	// Raises "Essential arrays changed during execution of user function." when the
	// parser's command or class list moved or changed size since the values given.
	void CheckTables(const void* _pCommands, const void* _pClasses, int _nCommands, int _nClasses);
	// A numeric variable of this script's running frame by reference; "Error in
	// parsing tree." (from _pFunction) outside it.
	void ReadNumber(uint32 _VarRef, CNumber& _Num);
	void WriteNumber(uint32 _VarRef, const CNumber& _Num);
	InstanceEntry& GetInstance(int32 _ID, const char* _pFunction);
	// Runs function _iFunc (or the suspended block) of an instance.
	bool Execute(InstanceEntry& _Instance, int _iFunc, const NumStrValue* _pArgs, int _nArgs, NumStrValue* _pResult);
	void CallCommand(CParserNode& _Node, NumStrValue* _pValue, int32* _pCode);
	// Runs a script function; its return value goes to _pValue and, as a number, to
	// _pNum (either may be null). True when the return value is a string.
	bool CallFunction(CParserNode& _Node, NumStrValue* _pValue, CNumber* _pNum);
	void ExecuteDynamic(CParserNode& _Node);
	void Assign(CParserNode& _Node, NumStrValue& _Value);
	// Index into the running array of _Type, checked.
	int FrameIndex(int _Type, int _Index, const char* _pFunction);

	CParser* m_pParser;
	CScript* m_pCallingScript;
	TList_Vector<FunctionEntry> m_lFunctions;
	uint16 m_iMain;
	TList_Vector<CStr*> m_lpStrings;
	TList_Vector<DynamicCodeInfo*> m_lpDynamicCode;
	TList_Linked<InstanceEntry> m_lInstances;
	int32 m_NextInstanceID;
	NumStrValue m_ReturnValue;

	// Running frame: the arrays of the instance being run and the function's bases.
	TList_Vector<int32>* m_plInt;
	TList_Vector<fp32>* m_plFloat;
	TList_Vector<fp64>* m_plDouble;
	TList_Vector<CStr>* m_plStr;
	int32 m_Base[4];

	// Argument blocks of the command calls in progress, one per nesting level (owned),
	// kept from call to call: a block holds SCRIPT_MAX_ARGS values, too many to build
	// and destroy at every call.
	TList_Vector<CScriptArgs*> m_lpArgs;
	int m_nArgsInUse;

	// Pending wait recorded by the last wait statement.
	int32 m_PendingWait;
	CParserNode* m_pPendingBlock;
	int32 m_iPendingStatement;
};

// ---------------------------------------------------------------------------------
// CParser: registration tables and the compiler. Created by class name ("CParser").
// ---------------------------------------------------------------------------------
class CParser : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// Registers the reserved words and "_LINE_".
	CParser();
	~CParser();

	// Marks the command registered last as the built-in operator _Op (SCRIPT_OP_*): the
	// interpreter then computes it itself. Only for a handler that computes exactly
	// that operator.
	void SetLastCommandOperator(uint8 _Op);

	// Registers everything _pClient's Register adds, as one class. _pClient must be a
	// CScriptClient ("Object is not class of CScriptClient. (%s)"); it is not owned and
	// must stay alive while registered. When Register throws, everything it added is
	// removed again, the registration state is cleared and the exception passes on.
	void RegClass(CReferenceCount* _pClient);
	// A registration bracket for a caller that registers itself: Begin throws "Register
	// already begun." inside a bracket, End "Register not begun." outside one.
	void BeginRegisterClass(CReferenceCount* _pClient);
	void EndRegisterClass();
	// Adds a command (only inside a bracket, else "Register not begun."). The handler
	// form must fit the call type and result type: Args for eCallType_Args, Statement
	// for eCallType_Tree with result type 0, Value for eCallType_Tree otherwise ("The
	// handler does not fit the call type."). _pSyntax must hold a name ("Error in
	// grammar. (%d)").
	void RegCommand(const char* _pSyntax, const CScriptHandler& _Handler, eCallType _CallType, uint8 _ResultType);
	template <class T>
	void RegCommand(const char* _pSyntax, void (T::*_pfn)(const CScriptArgs&, NumStrValue&), eCallType _CallType, uint8 _ResultType)
	{
		RegCommand(_pSyntax, CScriptHandler::Args(_pfn), _CallType, _ResultType);
	}
	template <class T>
	void RegCommand(const char* _pSyntax, int32 (T::*_pfn)(CParserNode&, CScript&), eCallType _CallType, uint8 _ResultType)
	{
		RegCommand(_pSyntax, CScriptHandler::Statement(_pfn), _CallType, _ResultType);
	}
	template <class T>
	void RegCommand(const char* _pSyntax, void (T::*_pfn)(CParserNode&, CScript&, NumStrValue&), eCallType _CallType, uint8 _ResultType)
	{
		RegCommand(_pSyntax, CScriptHandler::Value(_pfn), _CallType, _ResultType);
	}
	// Adds a constant of type 9 to 12 ("Invalid constant type. (%d)" otherwise) from
	// the field of _Value of that type. Only inside a bracket.
	void RegConstant(const char* _pName, uint8 _Type, const NumStrValue& _Value);
	// Removes everything the first class of _pClient registered ("Can't unregister a
	// class that's not registered. (%s)").
	void UnRegClass(CReferenceCount* _pClient);
	bool IsRegistering() const { return m_bRegistering; }

	// Run-time budget of every script this parser builds: each statement run takes one
	// step, and with none left the script raises "Step budget used up." from "Execute".
	// -1 (the default) runs without a budget. For callers that run text they do not
	// trust and cannot let loop for ever.
	void SetStepBudget(int64 _nSteps) { m_StepsLeft = _nSteps; }
	int64 GetStepsLeft() const { return m_StepsLeft; }
	// Script-function calls now running in scripts of this parser. A call deeper than
	// SCRIPT_MAX_CALLDEPTH raises "Script calls nested too deep." instead of running
	// the stack out.
	int32 m_CallDepth = 0;
	int64 m_StepsLeft = -1;

	// True when _pName is no command, constant or variable (also in the temporary
	// tables). When it is in use: false without a position (_pPos null), else throws
	// "Name '<word>' is already in use." with the line of _pPos.
	bool CheckUniqueness(const char* _pName, const char* _pPos);

	// Listing: appends "name,\xA7ceb8\xA7x200syntax" lines, class by class.
	void GetCommands(TList_Vector<CStr>& _lDest);
	void GetClassCommands(int _iClass, TList_Vector<CStr>& _lDest);
	void GetClassCommands(CReferenceCount* _pClient, TList_Vector<CStr>& _lDest);
	int GetNumClasses() const { return m_lClasses.Len(); }
	const ClassEntry& GetClass(int _iClass) const { return m_lClasses[_iClass]; }

	// Temporary tables of a dynamic block's compilation (not owned; null clears).
	void RegTempCommands(CCommandTree* _pCommands);
	void RegTempVariables(CVariableTree* _pVariables);
	void UnregTemps();

	// Compiles _Len bytes of _pText (no terminator needed) into a new script.
	// _pCallingScript is given for a dynamic block only. Compilation errors throw
	// CCException with a line suffix; the tables are restored first.
	TPtr<CScript> BuildScript(const char* _pText, int _Len, CScript* _pCallingScript = nullptr);

	// Tables, for the interpreter and for listings.
	int GetNumCommands() const { return m_lCommands.Len(); }
	const CommandListEntry& GetCommandListEntry(int _iCmd) const { return m_lCommands[_iCmd]; }
	const void* GetCommandListStorage() const { return m_lCommands.GetBasePtr(); }
	const void* GetClassListStorage() const { return m_lClasses.GetBasePtr(); }
	CCommandTree& GetCommandTree() { return m_CommandTree; }
	CVariableTree& GetVariableTree() { return m_VariableTree; }
	int32 GetConstantInt(int _i) const { return m_lConstInt[_i]; }
	fp32 GetConstantFloat(int _i) const { return m_lConstFloat[_i]; }
	fp64 GetConstantDouble(int _i) const { return m_lConstDouble[_i]; }
	const CStr& GetConstantStr(int _i) const { return m_lConstStr[_i]; }
	// Message of the last recoverable error ("" when none).
	const CStr& GetErrorText() const { return m_ErrorText; }

	// Walk of the command table used by the listings (pre-order below _pNode, left
	// before right, _pNode itself not listed).
	void RecurseGetClassCommands(CCommandTree::CNode* _pNode, const ClassEntry& _Class, TList_Vector<CStr>& _lDest);

protected:
	// Registration helpers.
	void BeginRange(CReferenceCount* _pClient);
	void EndRange();
	void RemoveRange(const ClassEntry& _Class);
	static bool GetSyntaxName(const char* _pSyntax, CStr& _Name);
	// Appends a command without checking its handler (the reserved words have none).
	void AddCommand(const char* _pSyntax, const CScriptHandler& _Handler, eCallType _CallType, uint8 _ResultType);

	// Compilation (the source cursor is passed by reference and advanced).
	void ResetCompileState();
	void ParseFunction(const char*& _pPos);
	bool ParseStatement(CParserNode* _pParent, const char*& _pPos, bool _bRecoverable);
	bool ParseExpression(CParserNode* _pParent, const char*& _pPos, bool _bRecoverable);
	void ParseNumStrExpression(CParserNode* _pParent, const char*& _pPos);
	void AfterMinus(CParserNode* _pParent, const char*& _pPos);
	typedef void (CParser::*ParseFunc)(CParserNode* _pParent, const char*& _pPos);
	// Makes the last child of _pParent the left operand of a new _Kind node and parses the
	// right operand into it with _pfnRight; an operand that gives no value is an error.
	void RightOperand(CParserNode* _pParent, const char*& _pPos, uint8 _Kind, ParseFunc _pfnRight);
	// One right-associative level of the arithmetic: operands parsed with _pfnOperand and
	// joined by _pOperator into _Kind nodes, each one's right side the rest of the level.
	void OperatorLevel(CParserNode* _pParent, const char*& _pPos, const char* _pOperator, uint8 _Kind, ParseFunc _pfnOperand);
	void e2(CParserNode* _pParent, const char*& _pPos);
	void e3(CParserNode* _pParent, const char*& _pPos);
	void e4(CParserNode* _pParent, const char*& _pPos);
	void e5(CParserNode* _pParent, const char*& _pPos);
	void Declaration(CParserNode* _pParent, const char*& _pPos, int _Type);
	void var(CParserNode* _pParent, const char*& _pPos, int _Want);
	void str(CParserNode* _pParent, const char*& _pPos);
	void number(CParserNode* _pParent, const char*& _pPos);
	void integer(CParserNode* _pParent, const char*& _pPos, bool _bSigned);
	void Double(CParserNode* _pParent, const char*& _pPos, int64 _IntPart, bool _bNegative);
	int64 GetInt(const char*& _pPos, bool _bSigned, int* _pnDigits);
	void ParseDefined(CParserNode* _pParent, const char*& _pPos);
	void ParseDynamicCode(CParserNode* _pParent, const char*& _pPos);
	bool ParseCommand(CParserNode* _pParent, const char*& _pPos, bool _bAfterOperand, bool _bRecoverable = false);
	bool MatchSyntax(CParserNode* _pNode, CCommandTree::CNode* _pEntry, const char* _pGrammar, const char*& _pPos);

	// Lexical readers.
	char GetNextTerminal(const char*& _pPos);
	char GetNextTerminalAllowAll(const char*& _pPos);
	void SkipBlanks(const char*& _pPos);
	int GetNextWord(const char*& _pPos);
	char GetNextGrammarTerminal(const char*& _pGrammar);
	int GetNextGrammarWord(const char*& _pGrammar);
	int GetLineNr(const char* _pPos) const;
	bool IsString(const CParserNode* _pNode) const;

	// Error reporters: throw CCException (function "Err") with " (line N)" when a
	// position is given, or store the message and return when recoverable.
	void Err(const char* _pMsg, const char* _pPos, bool _bRecoverable);
	void Err(const char* _pPos);
	void ProcErr(const char* _pPos, bool _bRecoverable);
	void StrErr(const char* _pPos, bool _bRecoverable);

	// Compile-time tables of a compilation.
	void AddVariable(const char* _pName, int _Type, const char* _pPos);
	void RemoveVariables();
	void RemoveUserCommands();
	CCommandTree::CNode* FindCommand(const char* _pName, bool* _pbTemp);
	CVariableTree::CNode* FindVariable(const char* _pName, bool* _pbTemp);
	CParserNode* AddNode(CParserNode* _pParent, uint8 _Kind, uint64 _Value = 0);
	void InsertOperator(CParserNode* _pNode, uint8 _Kind, uint64 _Value = 0);

	// Registration state.
	CCommandTree m_CommandTree;
	TList_Vector<CommandListEntry> m_lCommands;
	CVariableTree m_VariableTree;
	TList_Vector<int32> m_lConstInt;
	TList_Vector<fp32> m_lConstFloat;
	TList_Vector<fp64> m_lConstDouble;
	TList_Vector<CStr> m_lConstStr;
	TList_Vector<ClassEntry> m_lClasses;
	bool m_bRegistering;
	ClassEntry m_CurrentClass;
	CCommandTree* m_pTempCommands;
	CVariableTree* m_pTempVariables;

	// Compilation state.
	const char* m_pTextStart;
	const char* m_pTextEnd;
	bool m_bEnd;
	char m_LastTerminal;
	char m_Word[SCRIPT_MAX_WORD + 1];
	char m_GrammarWord[SCRIPT_MAX_WORD + 1];
	bool m_bLiteral;
	int32 m_Nesting;  // statements, expressions and operands being parsed (see CNesting)
	CStr m_ErrorText;
	CScript* m_pBuildScript;
	CScript* m_pCallingScript;
	int32 m_nVars[4];
	uint16 m_nFunctions;
	bool m_bInMain;
	uint8 m_FunctionResultType;
	TList_Vector<uint8> m_lFunctionTypes; // result type of each function compiled so far
	TList_Vector<CStr> m_lDeclared;		  // variables declared, in order (undone on retry)

	class CNesting; // counts one level of m_Nesting, refusing the text past the bound

	// Lexer position snapshot, for look-ahead and for undoing a failed overload.
	struct CLexState
	{
		const char* m_pPos;
		bool m_bEnd;
		char m_LastTerminal;
	};
	CLexState SaveLex(const char* _pPos) const;
	void RestoreLex(const char*& _pPos, const CLexState& _State);
	void UndoDeclarations(int _nDeclared, const int32* _pnVars);
	bool TryCommand(CParserNode* _pParent, CCommandTree::CNode* _pEntry, bool _bTemp, bool _bInfix, const char*& _pPos);
	void ParseReserved(CParserNode* _pParent, const char* _pWord, const char*& _pPos);
	bool ParseSlot(CParserNode* _pNode, const char* _pKind, const char*& _pPos);
	void AddConstantLiteral(CParserNode* _pParent, const VariableEntry& _Entry, const char* _pPos);
	uint8 GetCallResultType(const CParserNode* _pNode) const;
};

#endif
