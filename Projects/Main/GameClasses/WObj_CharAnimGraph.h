// CWO_Clientdata_Character_AnimGraph: the character's side of its anim-graph
// instance. The graph asks every question and fires every effect through the four
// callback tables this layer registers; the layer keeps what those callbacks need
// between calls (the state instance being read, movement values, press values, the
// divine powers, hit responses, targeting values, the input queue, HUD events). It is
// a base of the character's client data, so every client copy and prediction copy
// carries its own.
//
// Also here: the records of its lists (CGuiEvent, CResponse) and the input queue, a
// fixed ring of buttons pressed shortly before the graph asks for them.
//
// Main thread only.
#ifndef WOBJ_CHARANIMGRAPH_H
#define WOBJ_CHARANIMGRAPH_H

#include "WAGI_Interface.h"
#include "WObj_CharDivinePowers.h"

#include "MDA_Vector.h"
#include "MMath.h"

class CAutoVar_AttachModel;
class CRPG_Object;
class CWAGI;
class CWO_Character_ClientData;
class CXRAG_AnimList;

// A HUD event for the status bar: its code and when it happened (seconds of the
// performance counter).
class CGuiEvent
{
public:
	int32 m_Event;
	fp64 m_Time;
	CGuiEvent(int32 _Event = 0, fp64 _Time = 0.0) : m_Event(_Event), m_Time(_Time) {}
	bool operator==(const CGuiEvent& _o) const { return m_Event == _o.m_Event && m_Time == _o.m_Time; }
};

// One hit response the graph offers: which response id it answers, in which state
// bits, and the angle window it covers.
class CResponse
{
public:
	int32 m_ResponseID;         // -1
	int32 m_RequiredStateBits;  // -1
	int32 m_ExcludedStateBits;  // 0
	int32 m_ResponseType;       // 0x120000
	fp32 m_AngleOffset;         // degrees
	fp32 m_Elevation;           // degrees
	fp32 m_Level;
	fp32 m_AngleLimit;          // degrees, 180
	int32 m_Flags;

	CResponse()
		: m_ResponseID(-1), m_RequiredStateBits(-1), m_ExcludedStateBits(0), m_ResponseType(0x120000),
		  m_AngleOffset(0.0f), m_Elevation(0.0f), m_Level(0.0f), m_AngleLimit(180.0f), m_Flags(0)
	{
	}
};

// The input queue: 32 entries in a ring, oldest at the head. An entry holds the game
// time it was pushed at, how long it lives, and its input bits; bit 31 of the value
// marks an entry that has expired but is kept because a live entry is older.
class CWO_Character_InputQueue
{
public:
	enum
	{
		NUMENTRIES = 32,
		EXPIRED = int32(0x80000000u),
	};
	struct CEntry
	{
		fp32 m_Time;
		fp32 m_Timeout;
		int32 m_Value;
		bool operator==(const CEntry& _o) const
		{
			return m_Time == _o.m_Time && m_Timeout == _o.m_Timeout && m_Value == _o.m_Value;
		}
	};

	int32 m_iHead;  // oldest entry
	int32 m_iTail;  // where the next entry goes
	int32 m_nCount;
	CEntry m_lEntries[NUMENTRIES];

	// Counters and entries 0.
	CWO_Character_InputQueue();
	bool operator==(const CWO_Character_InputQueue& _o) const;
};

class CWO_Clientdata_Character_AnimGraph : public CWO_ClientData_AnimGraphInterface
{
public:
	enum
	{
		NUMCONDITIONS = 80,
		NUMPROPERTIES = 80,
		NUMOPERATORS = 16,
		NUMEFFECTS = 64,
		HUDPANEL_DEFAULT = 512,
	};

	// State-instance values.
	int16 m_StateSeed;
	fp32 m_StateRandom;
	CFixedTime m_StateEnterTime;
	int16 m_StateInstanceID;      // -1
	fp32 m_AnimLoopLength;        // seconds
	CFixedTime m_StateTimes[4];
	uint8 m_StateByte;            // 255
	fp32 m_AnimTimeOffset;
	fp32 m_AnimLayerOffset;
	fp32 m_AnimSpeed;             // 1.0
	TPtr<CReferenceCount> m_spAnimTimeCurve; // the time curve of the state's animation, shared

	// Movement values (turns, world units per tick).
	fp32 m_MoveInputX, m_MoveInputY;
	fp32 m_MoveInputLength;
	fp32 m_MoveInputAngle;
	fp32 m_MoveInputAngleSigned;
	fp32 m_MoveInputAngleDelta;
	uint8 m_MoveInputStrength;
	fp32 m_MoveHeading;
	fp32 m_HeadingFollow;         // 1.0
	fp32 m_HeadingFollowTime;
	fp32 m_MoveRelAngle;
	fp32 m_MoveRelAngleSigned;
	uint8 m_MoveDirBits;
	CVec3Dfp32 m_MoveWorldDir;
	CMat4Dfp32 m_CameraMatrix;    // identity
	fp32 m_MoveVelX, m_MoveVelY;
	fp32 m_MoveSpeed;
	fp32 m_MoveVelAngle, m_MoveVelAngleSigned;

	uint8 m_ControlHint;

	// Press values.
	uint8 m_LastWeapon;
	uint8 m_RestoreWeapon;
	uint8 m_PressLock;
	uint8 m_PressedButton;
	uint8 m_Button4Held;
	uint8 m_SpecialModifier;
	uint8 m_DivineModifier;
	uint16 m_QueuedInput;         // 0xFFFF

	CDivinePowers m_DivinePowers;
	TList_Vector<CResponse> m_Responses;

	// Hit values.
	int32 m_HitResponseID;        // -1
	int32 m_StateTypeMemo;
	uint8 m_HitBytes[4];
	uint8 m_HitConsumed;          // 1

	// Targeting values.
	int32 m_iClosestEnemy;
	fp32 m_ClosestEnemyAngle;
	fp32 m_RotationImpulse;       // turns

	fp32 m_GraphValue;
	CWO_Character_InputQueue m_InputQueue;
	TList_Vector<int32> m_OpponentList;
	int32 m_HudPanelMode;         // 512
	fp64 m_HudPanelTime;
	uint8 m_WeaponChangePending;
	TList_Vector<CGuiEvent> m_GuiEvents;

	// Look values.
	fp32 m_LookBlend[2];          // 1.0, 1.0
	fp32 m_LookValue;
	int32 m_LookInt;

	// Empty tables, then AG_Clear.
	CWO_Clientdata_Character_AnimGraph();
	~CWO_Clientdata_Character_AnimGraph() override;

	// The four tables: 80 conditions, 80 properties, 16 operators, 64 effects. Entries
	// the character does not fill answer 0 or do nothing.
	void RegisterCallbacks() override;
	// Every value above to its reset value, the divine powers reset, the time curve
	// released, responses and GUI events emptied. The input queue and the opponent
	// list keep their elements.
	void AG_Clear();
	// Value by value; lists element by element; the time curve by reference.
	void AG_CopyLayer(const CWO_Clientdata_Character_AnimGraph& _Other);
	// Appends a HUD event at the current performance-counter time (or _Time when not
	// negative).
	void AddGuiEvent(int32 _Event, fp64 _Time = -1.0);

	// ---- What the callbacks ask of the client data (slot order) ----
	virtual CRPG_Object* GetRPGObject() = 0;
	virtual CWO_Character_ClientData* GetClientData() = 0;
	virtual CWO_Clientdata_Character_AnimGraph* GetAnimGraphLayer() = 0;
	virtual int GetInputStealer() { return -1; }
	virtual uint32 GetCharFlags() { return 0; }
	virtual void SetCharFlags(uint32 _Flags) { (void)_Flags; }
	virtual CAutoVar_AttachModel* GetItem0Model() { return nullptr; }
	virtual CAutoVar_AttachModel* GetItem1Model() { return nullptr; }
	virtual bool IsPlayerFlag3() = 0;
	virtual fp32 GetInputTimeout() { return 0.1f; }
	virtual CWAGI* GetAGI() = 0;
	// Property forms.
	virtual fp32 IsNotPlayer(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 GetPressedButtonByte(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 GetOne(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	virtual fp32 CanBlock(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
};

#endif
