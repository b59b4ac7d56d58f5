// CXRAG_Compiler: the animation-graph compiler's model of a source, and the readers
// that fill it from an ANIMGRAPH registry tree.
//
// A source is a registry tree (key names upper-cased by the registry reader, values as
// written). The readers take its DECLARATIONS and STATES keys, with the declarations
// and states files they include, into the compiler's lists and one CXRAGC_State per
// state. Expressions are checked as they are read and kept as text beside their value
// fields; processing evaluates them after inheritance.
//
// Every message goes to the system log and the console (ConsoleWriteL) with the
// compiler's level prefix. An operation that prints an error returns false (or -1); a
// message never stops a compile by itself.
//
// Sources and included files are outside data: every reader here copes with any text
// (names are cut to 251 characters, expressions nest at most 256 levels, includes that
// come back to a file being read stop). NormalizePath raises a CCException for a path
// whose ".." parts climb above its first part; the callers named below say where that
// is caught.
//
// One compiler serves one compile on one thread. It owns its state records.
#ifndef XRANIMGRAPHCOMPILER_H
#define XRANIMGRAPHCOMPILER_H

#include "XRAnimGraph.h"

#include "MDA_Vector.h"
#include "MRTC_Str.h"

#include <string>
#include <unordered_map>
#include <vector>

class CCFile;
class CRegistry;
class CXRAG_Compiler;
class CXRAGC_State;
class CXRAGC_TreeBuild;

enum
{
	// Bits of CXRAGC_State::m_Unspecified: the state keys the source did not give.
	XRAGC_UNSPECIFIED_FLAGSLO = 0x1,
	XRAGC_UNSPECIFIED_FLAGSHI = 0x2,
	XRAGC_UNSPECIFIED_PRIORITY = 0x4,
	XRAGC_UNSPECIFIED_ANIMATION = 0x8,
	XRAGC_UNSPECIFIED_BASEJOINT = 0x10,
	XRAGC_UNSPECIFIED_TIMEOFFSET = 0x40,
	XRAGC_UNSPECIFIED_TIMESCALE = 0x80,
	XRAGC_UNSPECIFIED_OPACITY = 0x100,

	// Bits of a state's warning switches (DISABLEWARNINGS, ENABLEWARNINGS, INHERITWARNINGS).
	XRAGC_WARNING_MISSINGANIMATION = 0x1,
	XRAGC_WARNING_MISSINGACTIONS = 0x2,

	// Working form of a condition node's branch: node n (0x4000 + n), action a
	// (0x8000 + a), or FAIL (0x8FFF). ConvertBranch turns it into the graph's 7-bit code.
	XRAGC_BRANCH_NODE = 0x4000,
	XRAGC_BRANCH_ACTION = 0x8000,
	XRAGC_BRANCH_FAIL = 0x8FFF,

	// Deepest nesting of "(" and unary "-" an expression may have.
	XRAGC_MAX_EXPRESSION_DEPTH = 256,
};

// A list whose copies are copies: TList_Vector shares its record between copies, but a
// record copied into another state or action must not see later changes to the first.
template <class T>
class TXRAGC_List : public TList_Vector<T>
{
public:
	TXRAGC_List() {}
	TXRAGC_List(const TXRAGC_List& _Other) : TList_Vector<T>() { this->Add(_Other); }
	TXRAGC_List& operator=(const TXRAGC_List& _Other)
	{
		if (this != &_Other)
		{
			this->Destroy();
			this->Add(_Other);
		}
		return *this;
	}
};

// A declared property, operator or effect.
class CXRAGC_Function
{
public:
	TFStr<252> m_Name;
	uint32 m_ID;

	CXRAGC_Function() : m_ID(XRAG_ID_NONE) {}
	CXRAGC_Function(const char* _pName, uint32 _ID) : m_Name(_pName), m_ID(_ID) {}
};

class CXRAGC_StateFlag
{
public:
	TFStr<252> m_Name;
	uint32 m_Value; // bit mask

	CXRAGC_StateFlag() : m_Value(0) {}
	CXRAGC_StateFlag(const char* _pName, uint32 _Value) : m_Name(_pName), m_Value(_Value) {}
};

class CXRAGC_Constant
{
public:
	TFStr<252> m_Name;
	CXRAG_TypedValue m_Value;

	CXRAGC_Constant() {}
	CXRAGC_Constant(const char* _pName, CXRAG_TypedValue _Value) : m_Name(_pName), m_Value(_Value) {}
};

// A declared state constant (name and id), or a state's value for one (its id) or a
// local constant of a state (id 255), with the value's expression.
class CXRAGC_StateConstant
{
public:
	TFStr<252> m_Name;
	uint32 m_ID;
	CXRAG_TypedValue m_Value; // fp4 0.0 until processing evaluates m_ValueText
	TFStr<252> m_ValueText;

	CXRAGC_StateConstant() : m_ID(XRAG_ID_NONE) {}
	CXRAGC_StateConstant(const char* _pName, uint32 _ID, const char* _pValueText = "")
		: m_Name(_pName), m_ID(_ID), m_ValueText(_pValueText)
	{
	}

	// Evaluates m_ValueText in the state's context into m_Value.
	bool ResolveValue(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState);
};

class CXRAGC_AnimLayer
{
public:
	int16 m_iAnim;
	uint8 m_iBaseJoint;
	fp32 m_TimeOffset;
	fp32 m_TimeScale;
	fp32 m_Opacity; // evaluated when OPACITY is read
	TFStr<252> m_AnimText;
	TFStr<252> m_BaseJointText;
	TFStr<252> m_TimeOffsetText;
	TFStr<252> m_TimeScaleText;

	CXRAGC_AnimLayer();

	// Evaluates the animation, base joint, time offset and time scale texts.
	bool ResolveConstants(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState);
};

class CXRAGC_Action
{
public:
	TFStr<252> m_Name;
	uint8 m_bExport;
	uint8 m_bExcludeOnMissingTargetState;
	uint8 m_MoveToken; // 255: none
	TFStr<252> m_TargetState;
	int16 m_iTargetState;
	fp32 m_AnimBlendDuration;
	fp32 m_AnimBlendDelay;
	fp32 m_AnimTimeOffset;
	uint8 m_AnimTimeOffsetType; // XRAG_TIMEOFFSET_*
	uint32 m_iBaseEffect;       // first entry in the state's m_lEffectInstances
	uint32 m_nEffects;
	TXRAGC_List<uint32> m_liConditions; // indices into the state's m_lConditions
	TXRAGC_List<int32> m_liScratch;
	uint32 m_ConditionMask;
	TFStr<252> m_AnimBlendDurationText;
	TFStr<252> m_AnimBlendDelayText;
	TFStr<252> m_AnimTimeOffsetText;
	TFStr<252> m_DebugMessage;

	CXRAGC_Action();

	// Evaluates the blend duration, blend delay and time offset texts.
	bool ResolveMoveTokenConstants(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState);
};

class CXRAGC_Condition
{
public:
	uint8 m_iProperty;
	uint8 m_iOperator;
	TFStr<252> m_ConstantText;
	fp32 m_Constant;
	TXRAGC_List<fp32> m_lPropertyParams;
	TFStr<252> m_PropertyParamsText;
	// Condition sets using the condition. Counted in 32 bits so that a condition used
	// 256 times does not read as unused.
	uint32 m_nUses;
	int32 m_iFirstAction; // the action whose condition set introduced the condition
	int16 m_Order;

	CXRAGC_Condition();

	// The same condition: equal property and operator ids, parameter and constant texts.
	bool IsSame(const CXRAGC_Condition& _Other) const;
};

class CXRAGC_ConditionNode
{
public:
	uint8 m_iOperator;
	uint8 m_iProperty;
	TXRAGC_List<fp32> m_lPropertyParams;
	fp32 m_Constant;
	int16 m_Branch0; // taken when the condition holds
	int16 m_Branch1; // taken when it does not

	CXRAGC_ConditionNode();

	// Equal parameters (count and values), operator, property, constant and branches.
	bool Equals(const CXRAGC_ConditionNode& _Other) const;
};

class CXRAGC_EffectInstance
{
public:
	uint8 m_iEffect;
	TXRAGC_List<fp32> m_lParams;
	CStr m_ParamsText; // the text between the call's parentheses

	CXRAGC_EffectInstance() : m_iEffect(XRAG_ID_NONE) {}
};

class CXRAGC_State
{
public:
	TFStr<252> m_Name;
	uint32 m_FlagsValue[2]; // low, high
	uint32 m_FlagsMask[2];
	uint8 m_Priority;
	uint32 m_nRefs;
	int32 m_iNewIndex;
	CXRAGC_AnimLayer m_AnimLayer;
	TXRAGC_List<CXRAGC_Action> m_lActions;
	TXRAGC_List<CXRAGC_EffectInstance> m_lEffectInstances;
	TXRAGC_List<CXRAGC_ConditionNode> m_lConditionNodes;
	TXRAGC_List<CXRAGC_StateConstant> m_lStateConstants;
	TXRAGC_List<TFStr<252>> m_lInherit;
	uint32 m_Unspecified; // XRAGC_UNSPECIFIED_*
	uint8 m_bInherited;
	uint8 m_bInheriting;
	uint32 m_DisableWarnings;
	uint32 m_EnableWarnings;
	uint32 m_InheritWarnings;
	TXRAGC_List<CXRAGC_Condition> m_lConditions;
	CXRAG_Compiler* m_pCompiler;

	CXRAGC_State();

	// Sets the defaults and reads the state key (its name is the state's name). False
	// when a key failed; its message has been printed.
	bool Parse(CXRAG_Compiler* _pCompiler, const CRegistry* _pKey);
	bool ParseInherit(const CRegistry* _pKey);
	bool ParseAnimation(const CRegistry* _pKey);
	bool ParseStateConstants(const CRegistry* _pKey);
	bool ParseLocalConstants(const CRegistry* _pKey);
	bool ParseActions(const CRegistry* _pKey);
	// One ACTION key: each of its condition sets adds a copy of the action as it stands.
	bool ParseAction(const CRegistry* _pKey);
	bool ParseMoveToken(const CRegistry* _pKey, const CStr& _Location, CXRAGC_Action& _Action);
	// Appends the key's effect calls; _iBase gets the first entry's index, _nEffects
	// counts the calls appended.
	bool ParseEffects(const CRegistry* _pKey, uint32& _iBase, uint32& _nEffects, const CStr& _Location);
	// Adds a copy of _Action (target index -1) with the key's conditions.
	bool ParseConditionSet(const CRegistry* _pKey, const CStr& _Location, CXRAGC_Action& _Action);
	// The condition written in the key's name, for action _iAction: its index in
	// m_lConditions (an equal one is shared), or -1 after an error.
	int ParseCondition(const CRegistry* _pKey, int _iAction, const CStr& _Location);
	// The same on the condition's text.
	int ParseConditionText(const CStr& _Text, int _iAction, const CStr& _Location);

	// ----- processing -----
	// Inheritance, target binding, condition settling, evaluation of every stored text,
	// the missing-animation and missing-actions warnings and the node tree.
	bool Process();
	// Merges every state named by INHERIT, in order (each parent resolved first).
	bool ResolveInheritance();
	bool InheritFrom(CXRAGC_State& _Parent);
	// Sets each action's target index and raises the counts of the states it uses;
	// removes the actions excluded for a missing target. False on an undefined target.
	bool BindActions();
	// Deletes the conditions no action requires, places the rest and sets the masks.
	void SettleConditions();
	// Builds the node tree of the settled conditions (none without conditions) and
	// converts its branches. False when the state cannot be represented (more than 30
	// conditions, more than 64 nodes, an action at 63 or later reached).
	bool CreateNodeTree();
	// The subtree below the outcomes _True and _False of the conditions placed before
	// _Depth: its working-form link.
	int16 BuildNodeTree_r(int _Depth, uint32 _True, uint32 _False, CXRAGC_TreeBuild& _Build);

	// Removes equal nodes of the working-form tree until none are left, keeping every
	// branch pointing at the same node.
	void MergeConditionNodes();
	// Working form to the graph's 7-bit branch code; false on an invalid reference (an
	// action at 63 or later, a node at 64 or later, with a message).
	bool ConvertBranch(int16& _Branch);
	bool ConvertBranches();
};

class CXRAG_Compiler;

// Pushes a file on the compiler's file stack for its lifetime.
class CXRAGC_FileScope
{
	CXRAG_Compiler* m_pCompiler;

public:
	CXRAGC_FileScope(CXRAG_Compiler* _pCompiler, const CStr& _FileName);
	~CXRAGC_FileScope();
	CXRAGC_FileScope(const CXRAGC_FileScope&) = delete;
	CXRAGC_FileScope& operator=(const CXRAGC_FileScope&) = delete;
};

// The constant-expression evaluator: a recursive-descent reader over one text.
class CXRAGC_ConstExprParser
{
public:
	CStr m_Text;         // the whole expression; m_iPos is where reading stands
	CStr m_Location;     // printed in messages
	CXRAG_Compiler* m_pCompiler;
	const CXRAGC_State* m_pState; // state constants and local constants in scope, or null
	int m_iPos;
	int m_Depth;

	CXRAGC_ConstExprParser(const CStr& _Text, const CStr& _Location, CXRAG_Compiler* _pCompiler, const CXRAGC_State* _pState);

	// An expression; with _bCheckRemaining a warning names text left after it.
	bool ParseExpression(CXRAG_TypedValue& _Value, bool _bCheckRemaining);
	bool ParseAdditive(CXRAG_TypedValue& _Value);
	bool ParseTerm(CXRAG_TypedValue& _Value);
	bool ParseUnary(CXRAG_TypedValue& _Value);
	bool ParseParentheses(CXRAG_TypedValue& _Value);
	bool ParseNumber(CXRAG_TypedValue& _Value);
	bool ParseSymbol(CXRAG_TypedValue& _Value);
	bool EvaluateSymbol(const CStr& _Symbol, CXRAG_TypedValue& _Value);
	// Prints "AGC ConstExprParser Error: ..." and returns false.
	bool Error(const CStr& _Message);

private:
	char Peek(int _Offset = 0) const;
	void SkipBlanks();
};

// The text form of a float list: each "%.3f", separated by blanks.
CStr GetFloatListText(const TList_Vector<fp32>& _lValues);

class CXRAG_Compiler
{
public:
	TXRAGC_List<CXRAGC_Function> m_lProperties;
	TXRAGC_List<CXRAGC_Function> m_lOperators;
	TXRAGC_List<CXRAGC_Function> m_lEffects;
	TXRAGC_List<CXRAGC_StateConstant> m_lStateConstants;
	TXRAGC_List<CXRAGC_StateFlag> m_lStateFlags;
	TXRAGC_List<CXRAGC_Constant> m_lConstants;
	TXRAGC_List<TFStr<252>> m_lActionNames;
	TFStr<252> m_Name;
	TFStr<252> m_StartState;
	int16 m_iStartState;
	TList_Vector<CXRAGC_State*> m_lpStates; // owned
	TList_Vector<CStr> m_lFileStack;        // element 0: the file being read now
	CXRAG* m_pGraph;                        // not owned

	CXRAG_Compiler();
	~CXRAG_Compiler();
	CXRAG_Compiler(const CXRAG_Compiler&) = delete;
	CXRAG_Compiler& operator=(const CXRAG_Compiler&) = delete;

	// End of a compile: clears the property, operator and effect lists and releases the
	// states.
	void ReleaseSource();

	// ----- the compile -----
	// Reads the ANIMGRAPH key _pKey of the source _SourcePath, processes it and converts
	// it into _pGraph, dumps the graph beside the source and checks it. _OutputName
	// gets the file the caller is to write. The lists are cleared at the end either way.
	// NormalizePath's exception for OUTPUTFILE or an included file is left to the caller.
	bool Compile(const CRegistry* _pKey, CXRAG* _pGraph, const CStr& _SourcePath, CStr& _OutputName);
	// Checks the parsed graph, processes every state, renumbers the used states and
	// drops the others.
	bool Process();
	// Fills m_pGraph from the processed records. False, with an error naming the state,
	// when a value does not fit the graph's fields.
	bool Convert();
	// Appends a state parsed from _pNode.
	bool AddIntermediateState(const CRegistry* _pNode);
	// The positions of the states named _pName in the state list, in list order (an
	// index of the names, rebuilt when the list has changed length).
	const std::vector<int>& FindStates(const char* _pName);
	// Drops the index of names after the state list has changed.
	void ForgetStateIndex() { m_nIndexedStates = -1; }

	// ----- the compiler's log of a converted graph -----
	void DumpLog(const CStr& _FileName);
	void DumpState(CCFile& _File, int _iState);
	void DumpNode_r(CCFile& _File, const CStr& _Prefix, const char* _pConnector, int _iBaseNode, int _iNode,
		int _iBaseAction, int _iBaseParam);
	void DumpLink_r(CCFile& _File, const CStr& _Prefix, const char* _pConnector, int _iBaseNode, int _Code,
		int _iBaseAction, int _iBaseParam);
	CStr GetNodeText(int _iBaseNode, int _iNode, int _iBaseAction, int _iBaseParam) const;
	// Counts a line of a state's tree; false once the tree has been cut.
	bool TakeTreeLine(CCFile& _File, const CStr& _Prefix, const char* _pConnector);
	int m_nDumpTreeLines;

	// ----- lookups (exact names, cut to 251 characters; 255 / -1 / false: none) -----
	uint32 GetPropertyID(const char* _pName) const;
	uint32 GetOperatorID(const char* _pName) const;
	uint32 GetEffectID(const char* _pName) const;
	uint32 GetStateConstantID(const char* _pName) const;
	bool GetStateFlag(const char* _pName, uint32& _Value) const;
	// The latest constant of the name.
	bool GetConstant(const char* _pName, CXRAG_TypedValue& _Value) const;
	int FindProperty(uint32 _ID) const;
	int FindOperator(uint32 _ID) const;
	int FindEffect(uint32 _ID) const;
	int FindStateConstant(uint32 _ID) const;
	int AddAction(CXRAGC_State* _pState, const CXRAGC_Action& _Action);
	// The index of the state's same condition (its use count raised), or of _Condition
	// appended with one use.
	int AddCondition(CXRAGC_State* _pState, const CXRAGC_Condition& _Condition);
	// An exported name of the graph: the name cut to 251 characters, the id's low 8 bits.
	static CXRAG_ExportedName MakeExportedName(const char* _pName, uint32 _ID);

	// ----- messages -----
	void LogError(const CStr& _Text);
	void LogWarning(const CStr& _Text);
	void LogNote(const CStr& _Text);
	void LogMessage(const CStr& _Text);

	// ----- file stack and included files -----
	void PushFile(const CStr& _FileName);
	void PopFile();
	CStr GetCurrentFile() const;
	// The current file's folder with its final separator; empty when none.
	CStr GetCurrentPath() const;
	// Resolves "." and ".." parts: separators "\" and "/", joined with "/", a leading
	// separator kept as the root. Raises a CCException when a ".." has no part before it.
	static CStr NormalizePath(const CStr& _Path);

	// What IncludeFile reads of a file, and the wording of its messages.
	enum EIncludeKind
	{
		INCLUDE_DECLARATIONS,
		INCLUDE_STATES,
	};
	typedef bool (CXRAG_Compiler::*PFNIncludedKeyReader)(const CRegistry* _pKey);
	// Includes the file _Name relative to the current file's folder: reads its DECLARATIONS
	// or STATES keys with _pfnReader, the file on the stack. False after an error (a
	// missing or unreadable file, no ANIMGRAPH, a file already being read, a failed key).
	// NormalizePath's exception is not caught here.
	bool IncludeFile(EIncludeKind _Kind, const CStr& _Name, PFNIncludedKeyReader _pfnReader);

	// ----- declarations -----
	// A DECLARATIONS key; exceptions while its children are read end in "Declaration
	// parsing failed.".
	bool ParseDeclarations(const CRegistry* _pKey);
	bool IncludeDeclarationsFile(const CStr& _Name);
	// The four readers of declarations with ids: false for an id outside 0-254.
	bool ParseProperties(const CRegistry* _pKey);
	bool ParseOperators(const CRegistry* _pKey);
	bool ParseEffectDeclarations(const CRegistry* _pKey);
	bool ParseStateConstantDeclarations(const CRegistry* _pKey);
	bool ParseStateFlagDeclarations(const CRegistry* _pKey);
	bool ParseConstants(const CRegistry* _pKey);

	// ----- states -----
	// A STATES key; the top-level one (not _bIncluded) names the start state.
	bool ParseStates(const CRegistry* _pKey, bool _bIncluded);
	// The reader of a STATES key in an included file.
	bool ParseIncludedStates(const CRegistry* _pKey);
	bool IncludeStatesFile(const CStr& _Name);
	// A flag list "NAME+NAME-NAME": a name with "+" or no sign is set in value and mask,
	// one with "-" in the mask only. Undeclared names are warned about. Always true.
	bool ParseStateFlags(const CStr& _Text, uint32& _Value, uint32& _Mask, const CStr& _Location);

	// ----- expressions (a message and false on an error) -----
	bool Evaluate(const CStr& _Text, CXRAG_TypedValue& _Value, const CXRAGC_State* _pState, const CStr& _Location);
	bool EvaluateFloat(const CStr& _Text, fp32& _Value, const CXRAGC_State* _pState, const CStr& _Location);
	// A float value truncated toward zero (saturating beyond 64 bits), low 32 bits.
	bool EvaluateInt(const CStr& _Text, int32& _Value, const CXRAGC_State* _pState, const CStr& _Location);
	// Comma-separated items, an empty item 0.0; the list is cleared first.
	bool EvaluateFloatList(const CStr& _Text, TList_Vector<fp32>& _lValues, const CXRAGC_State* _pState, const CStr& _Location);

	// ----- text forms for logs -----
	// "(NAME(params) OP c)" or "(NAME OP c)". An id without a declaration raises the
	// list's range error.
	CStr GetConditionText(uint32 _iProperty, const TList_Vector<fp32>& _lParams, uint32 _iOperator, fp32 _Constant) const;
	// "FAIL", "A%03d" or "N%03d" of a 7-bit branch code.
	static CStr GetBranchText(int _ActionBase, int _NodeBase, int _Branch);

private:
	std::unordered_map<std::string, std::vector<int>> m_StateIndex;
	int m_nIndexedStates;
};

#endif
