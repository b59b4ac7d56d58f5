// CXRAG: the compiled animation graph, a flat read-only state graph that the graph
// compiler fills and every animated object plays.
//
// The graph is a set of tables addressed by signed 16-bit indices (-1 = none). A state
// names runs of consecutive entries in the other tables (its anim layers, condition
// nodes, actions, callback parameters and state constants); an action names a run of
// effect instances, and an effect instance a run of callback parameters. A state's
// condition nodes form a decision tree whose leaves are the state's actions.
//
// States, actions and anim layers are records behind an accessor interface with two
// storages each: Full keeps every field, Small keeps the common ones and answers the
// others with the interface's defaults. Full and Small records of a kind live in two
// tables; state index i names Full record i below the Full count and Small record
// i - Full count above it, while action and anim-layer indices go through a map of
// storage indices first.
//
// The graph file (Read, ReadFile) is outside data: every count, length and index is
// checked before it is used, a bad file raises a CCException inside Read, and ReadFile
// reports it and leaves the graph empty. ReadFile also refuses a graph that fails the
// consistency check, so every index the run time follows lands inside its table.
//
// Once built the graph is not changed; any number of readers may use it at the same
// time. Record pointers and callback-parameter views stay valid until the graph is
// cleared, read again or destroyed.
#ifndef XRANIMGRAPH_H
#define XRANIMGRAPH_H

#include "XRAnimGraph_TypedValue.h"

#include "MDA_ThinArray.h"
#include "MRTC_Str.h"

class CCFile;
class CDataFile;
class CXRAG_TreeWalk;

enum
{
	// Record layout version of every entry of the graph file (its second user word).
	XRAG_FILE_VERSION = 0x0100,

	// Target state of an action: the token ends.
	XRAG_STATE_TERMINATE = -32768,
	// Move token of an action: the token being evaluated.
	XRAG_TOKEN_CURRENT = 255,
	// Property, operator, effect and state-constant ids: none.
	XRAG_ID_NONE = 255,

	// Branch codes of a condition node (7 bits): FAIL, an action (0x40 + offset from
	// the state's base action, 0-62) or a node (offset from the state's base node, 0-63).
	XRAG_BRANCH_FAIL = 0x7F,
	XRAG_BRANCH_ACTION = 0x40,
	XRAG_BRANCH_MASK = 0x7F,

	// Anim time-offset types of an action.
	XRAG_TIMEOFFSET_INDEPENDENT = 1,
	XRAG_TIMEOFFSET_INHERIT = 2,
	XRAG_TIMEOFFSET_INHERITEQ = 3,

	// Longest name the graph keeps (a TFStr<252>).
	XRAG_MAX_NAME = 251,
	// Most entries a table can address with a signed 16-bit index.
	XRAG_MAX_TABLE = 32767,
};

// Option flags of Dump.
enum : uint32
{
	XRAG_DUMP_STATE_INFO = 0x1,          // flag words, bases, counts, priority
	XRAG_DUMP_STATE_CONSTANTS = 0x2,
	XRAG_DUMP_STATE_ANIMLAYERS = 0x4,
	XRAG_DUMP_STATE_NODETREE = 0x8,
	XRAG_DUMP_NODETREE_EFFECTS = 0x10,   // the effects of each action reached in a tree
	XRAG_DUMP_STATES = 0x100,
	XRAG_DUMP_ACTIONS = 0x1000,
	XRAG_DUMP_NODES = 0x2000,
	XRAG_DUMP_ANIMLAYERS = 0x4000,
	XRAG_DUMP_EFFECTINSTANCES = 0x8000,
	XRAG_DUMP_CALLBACKPARAMS = 0x10000,
	XRAG_DUMP_EXPORTEDACTIONS = 0x1000000,
	XRAG_DUMP_EXPORTEDSTATES = 0x2000000,
	XRAG_DUMP_EXPORTEDPROPERTIES = 0x4000000,
	XRAG_DUMP_EXPORTEDOPERATORS = 0x8000000,
	XRAG_DUMP_EXPORTEDEFFECTS = 0x10000000,
	XRAG_DUMP_EXPORTEDSTATECONSTANTS = 0x20000000,
	XRAG_DUMP_ALL = 0xFFFFFFFF,
};

// ---------------------------------------------------------------------------------
// Stored records. Every record kind reads and writes its stored form field by field,
// little-endian (the sizes below). Read takes the entry's layout version and raises
// "Unsupported version %.4x" for anything but 0x0100; it raises the file's own error
// when the data ends early. None keeps a pointer to the file.
// ---------------------------------------------------------------------------------

// The state interface. Its accessors answer the defaults (which a Small state also
// answers for the fields it does not keep); each storage overrides the fields it keeps. Records live and die inside the graph's tables only, so the
// interface has no virtual destructor.
class CXRAG_State
{
protected:
	CXRAG_State() = default;
	CXRAG_State(const CXRAG_State&) = default;
	CXRAG_State& operator=(const CXRAG_State&) = default;
	~CXRAG_State() = default;

public:
	// Flag word 0 (low) or 1 (high); any other argument gives 0.
	virtual uint32 GetFlags(uint8) const { return 0; }
	// The condition tree's root (-1: none), the first action (branches add 0-62 to it)
	// and the first callback parameter of the nodes.
	virtual int16 GetBaseNode() const { return -1; }
	virtual int16 GetBaseAction() const { return -1; }
	virtual int16 GetBasePropertyParam() const { return -1; }
	virtual int16 GetBaseConstant() const { return -1; }
	virtual uint8 GetNumConstants() const { return 0; }
	virtual int16 GetBaseAnimLayer() const { return -1; }
	virtual uint8 GetNumAnimLayers() const { return 0; }
	virtual uint8 GetPriority() const { return 0; }
	// Offset from the base anim layer of the layer that gives the loop length: always 0.
	virtual int8 GetLoopControlAnimLayer() const { return 0; }
	// The proceed query (property id, operator id, constant): 255, 255, 0.0 = none.
	virtual uint8 GetProceedProperty() const { return XRAG_ID_NONE; }
	virtual uint8 GetProceedOperator() const { return XRAG_ID_NONE; }
	virtual fp32 GetProceedConstant() const { return 0.0f; }
};

// The fields both state storages keep, with their defaults. Stored as the first 18
// bytes of either record.
class CXRAG_State_Common : public CXRAG_State
{
public:
	uint32 m_Flags[2];
	int16 m_iBaseNode;
	int16 m_iBaseAction;
	int16 m_iBasePropertyParam;
	int16 m_iBaseConstant;
	uint8 m_nConstants;
	uint8 m_Reserved; // stored, returned by no accessor
	int16 m_iBaseAnimLayer;
	uint8 m_nAnimLayers;
	uint8 m_Priority;

	CXRAG_State_Common();

	uint32 GetFlags(uint8 _iWord) const override;
	int16 GetBaseNode() const override { return m_iBaseNode; }
	int16 GetBaseAction() const override { return m_iBaseAction; }
	int16 GetBasePropertyParam() const override { return m_iBasePropertyParam; }
	int16 GetBaseConstant() const override { return m_iBaseConstant; }
	uint8 GetNumConstants() const override { return m_nConstants; }
	int16 GetBaseAnimLayer() const override { return m_iBaseAnimLayer; }
	uint8 GetNumAnimLayers() const override { return m_nAnimLayers; }
	uint8 GetPriority() const override { return m_Priority; }

protected:
	enum
	{
		COMMON_SIZE = 18,
	};
	void DecodeCommon(const uint8* _pBytes);
	void EncodeCommon(uint8* _pBytes) const;
};

// Full state, 28 bytes: the common 18, proceed property and operator (uint8 at 18, 19),
// proceed constant (float at 20), base anim layer (int16 at 24), number of anim layers
// (26), priority (27).
class CXRAG_State_Full : public CXRAG_State_Common
{
public:
	enum
	{
		STORED_SIZE = 28,
	};
	uint8 m_iProceedProperty;
	uint8 m_iProceedOperator;
	fp32 m_ProceedConstant;

	CXRAG_State_Full();

	uint8 GetProceedProperty() const override { return m_iProceedProperty; }
	uint8 GetProceedOperator() const override { return m_iProceedOperator; }
	fp32 GetProceedConstant() const override { return m_ProceedConstant; }

	// "Unsupported version %.4x" under "CXRAG_State::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// Small state, 22 bytes: the common 18, base anim layer (int16 at 18), number of anim
// layers (20), priority (21). No proceed query.
class CXRAG_State_Small : public CXRAG_State_Common
{
public:
	enum
	{
		STORED_SIZE = 22,
	};

	// "Unsupported version %.4x" under "CXRAG_State::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// The action interface.
class CXRAG_Action
{
protected:
	CXRAG_Action() = default;
	CXRAG_Action(const CXRAG_Action&) = default;
	CXRAG_Action& operator=(const CXRAG_Action&) = default;
	~CXRAG_Action() = default;

public:
	// 255: the token being evaluated.
	virtual uint8 GetMoveToken() const { return XRAG_TOKEN_CURRENT; }
	// -1: no move; -32768: TERMINATE.
	virtual int16 GetTargetState() const { return -1; }
	virtual fp32 GetAnimBlendDuration() const { return 0.0f; }
	virtual fp32 GetAnimBlendDelay() const { return 0.0f; }
	virtual fp32 GetAnimTimeOffset() const { return 0.0f; }
	// 1 INDEPENDENT, 2 INHERIT, 3 INHERITEQ.
	virtual uint8 GetAnimTimeOffsetType() const { return XRAG_TIMEOFFSET_INDEPENDENT; }
	virtual int16 GetBaseEffectInstance() const { return -1; }
	virtual uint8 GetNumEffectInstances() const { return 0; }
};

// The fields both action storages keep.
class CXRAG_Action_Common : public CXRAG_Action
{
public:
	int16 m_iTargetState;
	uint8 m_MoveToken;
	uint8 m_Reserved; // stored, returned by no accessor
	fp32 m_AnimBlendDuration;

	CXRAG_Action_Common();

	uint8 GetMoveToken() const override { return m_MoveToken; }
	int16 GetTargetState() const override { return m_iTargetState; }
	fp32 GetAnimBlendDuration() const override { return m_AnimBlendDuration; }
};

// Full action, 20 bytes: target state (int16 at 0), move token (2), time-offset type
// (3), time offset, blend duration, blend delay (floats at 4, 8, 12), base effect
// instance (int16 at 16), number of effect instances (18), reserved (19).
class CXRAG_Action_Full : public CXRAG_Action_Common
{
public:
	enum
	{
		STORED_SIZE = 20,
	};
	uint8 m_AnimTimeOffsetType;
	fp32 m_AnimTimeOffset;
	fp32 m_AnimBlendDelay;
	int16 m_iBaseEffectInstance;
	uint8 m_nEffectInstances;

	CXRAG_Action_Full();

	fp32 GetAnimBlendDelay() const override { return m_AnimBlendDelay; }
	fp32 GetAnimTimeOffset() const override { return m_AnimTimeOffset; }
	uint8 GetAnimTimeOffsetType() const override { return m_AnimTimeOffsetType; }
	int16 GetBaseEffectInstance() const override { return m_iBaseEffectInstance; }
	uint8 GetNumEffectInstances() const override { return m_nEffectInstances; }

	// "Unsupported version %.4x" under "CXRAG_Action::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// Small action, 8 bytes: reserved (0), move token (1), target state (int16 at 2), blend
// duration (float at 4).
class CXRAG_Action_Small : public CXRAG_Action_Common
{
public:
	enum
	{
		STORED_SIZE = 8,
	};

	// "Unsupported version %.4x" under "CXRAG_Action::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// The anim-layer interface.
class CXRAG_AnimLayer
{
protected:
	CXRAG_AnimLayer() = default;
	CXRAG_AnimLayer(const CXRAG_AnimLayer&) = default;
	CXRAG_AnimLayer& operator=(const CXRAG_AnimLayer&) = default;
	~CXRAG_AnimLayer() = default;

public:
	// Index in the graph's animation list; -1: none.
	virtual int16 GetAnimIndex() const { return -1; }
	virtual uint8 GetBaseJoint() const { return 0; }
	virtual uint8 GetLayerFlag() const { return 1; }
	// The property that drives the layer's time; 255: none.
	virtual uint8 GetTimeProperty() const { return XRAG_ID_NONE; }
	virtual fp32 GetTimeOffset() const { return 0.0f; }
	virtual fp32 GetTimeScale() const { return 1.0f; }
	virtual fp32 GetOpacity() const { return 1.0f; }
};

// The fields both anim-layer storages keep.
class CXRAG_AnimLayer_Common : public CXRAG_AnimLayer
{
public:
	int16 m_iAnim;
	uint8 m_iBaseJoint;

	CXRAG_AnimLayer_Common() : m_iAnim(-1), m_iBaseJoint(0) {}

	int16 GetAnimIndex() const override { return m_iAnim; }
	uint8 GetBaseJoint() const override { return m_iBaseJoint; }
};

// Full anim layer, 17 bytes: animation (int16 at 0), base joint (2), layer flag (3),
// time property (4), time offset, time scale, opacity (floats at 5, 9, 13).
class CXRAG_AnimLayer_Full : public CXRAG_AnimLayer_Common
{
public:
	enum
	{
		STORED_SIZE = 17,
	};
	uint8 m_LayerFlag;
	uint8 m_iTimeProperty;
	fp32 m_TimeOffset;
	fp32 m_TimeScale;
	fp32 m_Opacity;

	CXRAG_AnimLayer_Full();

	uint8 GetLayerFlag() const override { return m_LayerFlag; }
	uint8 GetTimeProperty() const override { return m_iTimeProperty; }
	fp32 GetTimeOffset() const override { return m_TimeOffset; }
	fp32 GetTimeScale() const override { return m_TimeScale; }
	fp32 GetOpacity() const override { return m_Opacity; }

	// "Unsupported version %.4x" under "CXRAG_StateAnim::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// Small anim layer, 4 bytes: animation (int16 at 0), base joint (2), reserved (3).
class CXRAG_AnimLayer_Small : public CXRAG_AnimLayer_Common
{
public:
	enum
	{
		STORED_SIZE = 4,
	};
	uint8 m_Reserved; // stored, returned by no accessor

	CXRAG_AnimLayer_Small() : m_Reserved(0) {}

	// "Unsupported version %.4x" under "CXRAG_StateAnim::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// A condition node, 8 bytes: the packed word (uint32 at 0) and the constant (float at
// 4). Packed word, bit 0 least significant: 0-7 property id, 8-12 parameter offset
// from the state's base property parameter, 13-14 parameter count, 15-17 operator id,
// 18-24 true branch, 25-31 false branch.
class CXRAG_ConditionNode
{
public:
	enum
	{
		STORED_SIZE = 8,
	};
	uint32 m_Packed;
	fp32 m_Constant;

	CXRAG_ConditionNode() : m_Packed(0), m_Constant(0.0f) {}
	CXRAG_ConditionNode(uint8 _iProperty, int _ParamOffset, int _nParams, int _iOperator, int _TrueBranch,
		int _FalseBranch, fp32 _Constant);

	uint8 GetProperty() const { return uint8(m_Packed & 0xFF); }
	uint8 GetParamOffset() const { return uint8((m_Packed >> 8) & 0x1F); }
	uint8 GetNumParams() const { return uint8((m_Packed >> 13) & 0x3); }
	uint8 GetOperator() const { return uint8((m_Packed >> 15) & 0x7); }
	uint8 GetTrueBranch() const { return uint8((m_Packed >> 18) & 0x7F); }
	uint8 GetFalseBranch() const { return uint8((m_Packed >> 25) & 0x7F); }
	fp32 GetConstant() const { return m_Constant; }

	// "Unsupported version %.4x" under "CXRAG_AnimInstance::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// One call of an effect when an action fires, 5 bytes: effect id (0), first callback
// parameter (int16 at 1), parameter count (3), reserved (4).
class CXRAG_EffectInstance
{
public:
	enum
	{
		STORED_SIZE = 5,
	};
	uint8 m_iEffect;
	int16 m_iParams;
	uint8 m_nParams;
	uint8 m_Reserved;
	int16 m_iReserved; // kept in memory only

	CXRAG_EffectInstance() : m_iEffect(255), m_iParams(-1), m_nParams(0), m_Reserved(255), m_iReserved(-1) {}

	// "Unsupported version %.4x" under "CXRAG_AnimInstance::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// One value of a named constant for one state, 8 bytes: reserved (uint16 at 0), id (2),
// value type (3: 1 float, 2 integer), the value's 32 bits (4).
class CXRAG_StateConstant
{
public:
	enum
	{
		STORED_SIZE = 8,
	};
	uint16 m_iReserved;
	uint8 m_ID;
	CXRAG_TypedValue m_Value;

	CXRAG_StateConstant() : m_iReserved(0xFFFF), m_ID(0) {}

	// "Unsupported version %.4x" under "CXRAG_AnimInstance::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// An action found by name, 8 bytes: key (uint32 at 0, StringToHash of the exported
// name), action (int16 at 4), reserved (int16 at 6).
class CXRAG_ActionHashEntry
{
public:
	enum
	{
		STORED_SIZE = 8,
	};
	uint32 m_Key;
	int16 m_iAction;
	int16 m_iReserved;

	CXRAG_ActionHashEntry() : m_Key(0), m_iAction(-1), m_iReserved(-1) {}

	// "Unsupported version %.4x" under "CXRAG_Action::Read".
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// The name of a property, operator, effect or state-constant id: a stored string,
// then id (uint8), reserved (uint8), reserved (uint16): 9 bytes plus the name.
class CXRAG_ExportedName
{
public:
	enum
	{
		MIN_STORED_SIZE = 9,
	};
	TFStr<252> m_Name;
	uint8 m_ID;
	uint8 m_Reserved;
	int16 m_iReserved;

	CXRAG_ExportedName() : m_ID(255), m_Reserved(255), m_iReserved(-1) {}

	// "Unsupported version %.4x" under "CXRAG_Action::Read"; the name as the stored
	// string reader reads it.
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// A run of callback parameters inside the graph: null and 0 when empty.
class CXRAG_ICallbackParams
{
public:
	const fp32* m_pParams;
	uint8 m_nParams;

	CXRAG_ICallbackParams() : m_pParams(nullptr), m_nParams(0) {}
	CXRAG_ICallbackParams(const fp32* _pParams, uint8 _nParams) : m_pParams(_pParams), m_nParams(_nParams) {}

	int GetNum() const { return m_nParams; }
	fp32 Get(int _i) const { return m_pParams[_i]; } // _i below GetNum
	// Each parameter "%.3f", separated by one space; empty for an empty view.
	CStr GetStr() const;
};

// ---------------------------------------------------------------------------------
// CXRAG
// ---------------------------------------------------------------------------------
class CXRAG : public CReferenceCount
{
public:
	// The tables, filled by the graph compiler or the file reader.
	TFStr<252> m_Name;
	TThinArray<CXRAG_State_Full> m_lFullStates;
	TThinArray<CXRAG_State_Small> m_lSmallStates;
	TThinArray<CXRAG_AnimLayer_Full> m_lFullAnimLayers;
	TThinArray<CXRAG_AnimLayer_Small> m_lSmallAnimLayers;
	TThinArray<int16> m_liAnimLayersMap; // storage index per anim-layer index
	TThinArray<CXRAG_Action_Full> m_lFullActions;
	TThinArray<CXRAG_Action_Small> m_lSmallActions;
	TThinArray<int16> m_liActionsMap; // storage index per action index
	TThinArray<CXRAG_ConditionNode> m_lNodes;
	TThinArray<CXRAG_EffectInstance> m_lEffectInstances;
	TThinArray<CXRAG_StateConstant> m_lStateConstants;
	TThinArray<fp32> m_lCallbackParams;
	TThinArray<CXRAG_ActionHashEntry> m_lActionHashEntries;
	TThinArray<TFStr<252>> m_lExportedActionNames; // per action index
	TThinArray<TFStr<252>> m_lActionDebugMessages; // per action index; not stored in the file
	TThinArray<TFStr<252>> m_lExportedStateNames;  // per state index
	TThinArray<CXRAG_ExportedName> m_lExportedPropertyNames;
	TThinArray<CXRAG_ExportedName> m_lExportedOperatorNames;
	TThinArray<CXRAG_ExportedName> m_lExportedEffectNames;
	TThinArray<CXRAG_ExportedName> m_lExportedStateConstNames;

	// An empty name and empty tables.
	CXRAG();
	~CXRAG();

	// Empties the name and every table the graph file stores.
	void Clear();

	// --- Records (null when the record does not exist) ---
	// Null for a negative index and beyond both state tables.
	const CXRAG_State* GetState(int16 _iState) const;
	// Null for a negative index or one at or beyond the map; a map entry that names no
	// record raises the table's "Index out of range. %d/%d".
	const CXRAG_AnimLayer* GetAnimLayer(int16 _iAnimLayer) const;
	const CXRAG_Action* GetAction(int16 _iAction) const;
	const CXRAG_ConditionNode* GetNode(int16 _iNode) const;
	const CXRAG_EffectInstance* GetEffectInstance(int16 _iEffectInstance) const;
	const CXRAG_StateConstant* GetStateConstant(int16 _iStateConstant) const;
	// _nParams parameters from _iFirst on; the empty view when _nParams is 0 or the run
	// passes the last parameter. A negative _iFirst of a run inside the table raises
	// the table's index error.
	CXRAG_ICallbackParams GetICallbackParams(int16 _iFirst, uint8 _nParams) const;

	// Full plus Small counts for states and actions; the map's length for anim layers.
	int16 GetNumStates() const;
	int16 GetNumActions() const;
	int16 GetNumAnimLayers() const;
	int16 GetNumNodes() const;
	int16 GetNumEffectInstances() const;
	int16 GetNumStateConstants() const;
	int16 GetNumCallbackParams() const;

	// --- Actions by name ---
	// The action of the first hash entry whose key is _Key (StringToHash of an exported
	// action name); -1 when none.
	int16 GetActionIndexFromHash(uint32 _Key) const;
	// The first hash entry naming _iAction; -1 when none.
	int16 GetActionHashEntryIndex(int16 _iAction) const;
	// The animation that exported action _iExported leads to (through its hash key,
	// action, target state and that state's base anim layer); -1 when a step finds
	// nothing, and for TERMINATE and "no move".
	int16 GetExportedActionAnimIndex(int16 _iExported) const;

	// --- Names (empty when there is none) ---
	CStr GetExportedActionName(int16 _iAction) const;
	CStr GetActionDebugMessage(int16 _iAction) const;
	CStr GetExportedStateName(int16 _iState) const;
	// By table position.
	CStr GetExportedPropertyName(uint8 _iPos) const;
	CStr GetExportedOperatorName(uint8 _iPos) const;
	CStr GetExportedEffectName(uint8 _iPos) const;
	CStr GetExportedStateConstName(uint8 _iPos) const;
	// By id: the first entry, from position 0, whose id matches.
	CStr GetPropertyNameFromID(uint8 _ID) const;
	CStr GetOperatorNameFromID(uint8 _ID) const;
	CStr GetEffectNameFromID(uint8 _ID) const;
	CStr GetStateConstNameFromID(uint8 _ID) const;

	// --- Consistency ---
	// Empty when every index the run time follows lands in its table, otherwise the
	// message of the first problem. With _bRaise a problem raises "Inconsistent
	// AnimGraph data. " + the message from "AnimGraph::CheckConsistency()" instead. A
	// branch to a node beyond the node table raises the table's index error in both
	// forms. The graph is not changed.
	CStr CheckConsistency(bool _bRaise) const;

	// --- Text dump ---
	// Writes the graph as text into _LogFile (replacing it), the sections that _Flags
	// (XRAG_DUMP_*) select. Never raises: an error is reported on the console as
	// "ERROR: Error while dumping AnimGraph '%s' to '%s'." and the dump ends there.
	void Dump(CStr _LogFile, uint32 _Flags) const;
	// 32 characters, "x" for a set bit and "." for a clear one, most significant bit
	// first, with a space after every eight.
	static CStr FlagsToText(uint32 _Flags);

	// --- Graph file ---
	// Writes the twenty entries into a data file being created (_pDFile not null).
	// Raises when a table holds more entries than a 16-bit index can address.
	void Write(CDataFile* _pDFile) const;
	// Replaces the graph by the one in an opened data file (_pDFile not null). A
	// missing entry, an unsupported version, a count or string length that does not fit
	// its entry or an entry that its records do not fill exactly raises a CCException;
	// the graph is then left empty.
	void Read(CDataFile* _pDFile);
	// Writes "<folder><name> (Write).log", then the graph file through a temporary file
	// renamed over _FileName, so a failed write leaves the old file as it was. When that
	// fails, the file goes to "<folder><name> (Copy).<ext>" instead, with the console
	// told. True only when _FileName itself was written. Never raises.
	bool WriteFile(CStr _FileName) const;
	// Reads the graph file and checks it in the raising form. On any error the graph is
	// emptied and "Error while reading '%s'." goes to the console. Either way the graph
	// is dumped into "<folder><name> (Read).log". True when the graph was read. Never
	// raises.
	bool ReadFile(CStr _FileName);

	// The stored string: uint32 length n, then the n characters and a zero byte. The
	// writer stores at most 255 characters. The reader refuses a length above 255 or
	// one that runs past the file's data, and keeps the text up to its first zero byte,
	// at most 251 characters.
	static void WriteStoredString(CCFile* _pFile, const CStrBase& _Str);
	static void ReadStoredString(CCFile* _pFile, TFStr<252>& _Str);

private:
	void DumpTo(CCFile& _File, uint32 _Flags) const;
	void DumpState(CCFile& _File, int _iState, const CStr& _Indent, uint32 _Flags) const;
	void DumpNode(CCFile& _File, const CXRAG_State& _State, int _Code, const CStr& _Indent, const char* _pMark,
		uint32 _Flags, CXRAG_TreeWalk& _Walk) const;
	void DumpBranch(CCFile& _File, const CXRAG_State& _State, int _Code, const CStr& _Indent, const char* _pMark,
		uint32 _Flags, CXRAG_TreeWalk& _Walk) const;
	CStr GetLayerText(const CXRAG_AnimLayer& _Layer) const;
	CStr GetTargetText(int16 _iTarget) const;
};

typedef TPtr<CXRAG> spCXRAG;

// The record lookups, inline: the instance's evaluation asks for states, actions and
// layers at every step.
inline const CXRAG_State* CXRAG::GetState(int16 _iState) const
{
	if (_iState < 0)
		return nullptr;
	const int nFull = m_lFullStates.Len();
	if (_iState < nFull)
		return &m_lFullStates[_iState];
	if (_iState - nFull < m_lSmallStates.Len())
		return &m_lSmallStates[_iState - nFull];
	return nullptr;
}

inline const CXRAG_AnimLayer* CXRAG::GetAnimLayer(int16 _iAnimLayer) const
{
	if (_iAnimLayer < 0 || _iAnimLayer >= m_liAnimLayersMap.Len())
		return nullptr;
	const int iStorage = m_liAnimLayersMap[_iAnimLayer];
	const int nFull = m_lFullAnimLayers.Len();
	if (iStorage < nFull)
		return &m_lFullAnimLayers[iStorage];
	return &m_lSmallAnimLayers[iStorage - nFull];
}

inline const CXRAG_Action* CXRAG::GetAction(int16 _iAction) const
{
	if (_iAction < 0 || _iAction >= m_liActionsMap.Len())
		return nullptr;
	const int iStorage = m_liActionsMap[_iAction];
	const int nFull = m_lFullActions.Len();
	if (iStorage < nFull)
		return &m_lFullActions[iStorage];
	return &m_lSmallActions[iStorage - nFull];
}

inline const CXRAG_ConditionNode* CXRAG::GetNode(int16 _iNode) const
{
	return (_iNode >= 0 && _iNode < m_lNodes.Len()) ? &m_lNodes[_iNode] : nullptr;
}

#endif
