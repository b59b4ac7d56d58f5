// CGUICharacter: an animated character that lives only in a GUI window.
//
// It owns an anim-graph instance that it drives by the system clock (seconds since
// Init) instead of the world's ticks, answers the graph's callbacks itself (a small
// subset of what the player character answers in the world: state and animation times,
// loop counts, a random value per state instance, a combo value), evaluates the graph's
// animation layers on the model's skeleton and draws the model and one attached item
// model into a window rectangle.
//
// Actions are played by name. While the character rests or fidgets (idle kinds 1 and 2,
// state constant 0 of the state entered last) an action is kept back: the graph is sent
// back to idle first, and the kept action follows when a state of idle kind 0 is
// entered. Idle kind 4 refuses actions.
//
// The model description (MODEL) comes from the player character on the client; it is
// outside data and parsed as text only up to a NUL within its buffer. Main thread only.
#ifndef GUICHARACTER_H
#define GUICHARACTER_H

#include "WAGI.h"
#include "WAGI_Interface.h"

#include "AutoVar_AttachModel.h"

#include "MMath.h"
#include "MRTC_Str.h"

class CMapData;
class CRC_Util2D;
class CClipRect;
class CRct;
class CWClient_Quorvel;
class CXR_Anim_SequenceData;
class CXR_SkeletonInstance;

class CGUICharacter : public CWO_ClientData_AnimGraphInterface
{
public:
	enum
	{
		NUMCONDITIONS = 10,
		NUMPROPERTIES = 20,
		NUMOPERATORS = 10,
		NUMEFFECTS = 1,
		MAXLAYERS = 100,

		IDLE_NONE = -1,
		IDLE_IDLE = 0,
		IDLE_REST = 1,
		IDLE_FLIP = 2,
		IDLE_LOCKED = 4,

		MODELTEXT_SIZE = 512,
	};

	CStr m_AnimGraphName; // ANIMGRAPH
	CStr m_AnimListName;  // ANIMLIST
	CStr m_StartAction;   // ANIMSTATE
	CStr m_PendingAction; // kept while resting or fidgeting
	CVec3Dfp32 m_Offset;  // OFFSET: where the model is drawn (the view's camera position)
	int32 m_iModel;       // the character model's resource index; 0 draws nothing
	CAutoVar_AttachModel m_Attachment;
	TPtr<CXR_SkeletonInstance> m_spSkelInst; // made on first use
	CWAGI m_AGI;
	CWClient_Quorvel* m_pClient; // not owned
	CMapData* m_pMapData;        // the client's resource mapping; not owned
	fp64 m_StartTime;            // system clock at Init, seconds
	fp32 m_LastTime;             // animation time of the previous graph refresh
	bool m_bInitialised;
	int16 m_IdleKind;            // state constant 0 of the last state entered, -1
	bool m_bMusicOverride;       // set by the model preview's dance

	// The state instance whose properties the graph reads.
	CFixedTime m_StateStartTime;
	fp32 m_AnimTimeOffset;
	fp32 m_LayerStartTime;
	fp32 m_LayerTimeScale;
	fp32 m_LoopLength;
	int16 m_Seed1, m_Seed2;
	TPtr<CXR_Anim_SequenceData> m_spSequence;
	fp32 m_Random; // [0, 1), per state instance

	int32 m_ComboValue;

	CGUICharacter();
	~CGUICharacter() override;
	CGUICharacter(const CGUICharacter&) = delete;
	CGUICharacter& operator=(const CGUICharacter&) = delete;

	// ---- The callback interface ----
	// The four tables (conditions 10, properties 20, operators 10, effects 1).
	void RegisterCallbacks() override;
	// The same, answering the count of conditions.
	int AG_InitCallbacks();
	void RefreshGlobalProperties(const CWAGI_Context* _pContext) override;
	void RefreshStateInstanceProperties(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI) override;
	void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction) override;

	// ANIMGRAPH, ANIMLIST, ANIMSTATE, OFFSET and MODEL; other keys are ignored. Always
	// true.
	bool EvaluateKey(const CStr& _Key, const CStr& _Value);
	// The MODEL description "m:a:s1:s2:j:k:x,y,z".
	void SetModelText(const char* _pText);
	// The text of a model-description buffer: up to its first NUL, or empty when the
	// buffer has none (it is not trusted to end).
	static CStr ModelTextFromBuffer(const char* _pBuffer, int _Size);

	// Binds the character to the client and its resource mapping (the argument is not
	// used: the client's own mapping is), loads the graph and the anim list and plays
	// the start action on token 0 when both are found.
	void Init(CMapData* _pMapData, CWClient_Quorvel* _pClient);
	// Plays an action by name on a token (nothing before Init has succeeded).
	void PlayAction(int _iToken, const CStr& _Action);
	// Refreshes the graph by the system clock and draws the model and its attachment in
	// _Rect; nothing without a model or before Init.
	void Render(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect);

	// ---- Callbacks ----
	fp32 StateTime(const CWAGI_Context* _pContext) const;
	fp32 AnimTime(const CWAGI_Context* _pContext) const;
	bool Condition_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
		fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopedTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
		fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopCount_State(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
		uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopCount_Anim(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
		uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	bool Condition_Combo(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
		fp32 _Constant, fp32& _Fraction);
	fp32 Property_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_AnimTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_Random(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_RandMod(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SetCombo(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);

	// Operator entry _Op of the table.
	template <int Op>
	bool Operator(const CWAGI_Context* _pContext, fp32 _a, fp32 _b)
	{
		(void)_pContext;
		return Operate(Op, _a, _b);
	}
	// The operators 0..6: ==, >, <, >=, <=, !=, a whole multiple (false for b <= 0).
	static bool Operate(int _iOperator, fp32 _a, fp32 _b);
	// The shared rule of the timed conditions: d is the time until the watched value
	// reaches the constant; the step and the flag come from the context.
	static bool TimedCondition(const CWAGI_Context* _pContext, int _iOperator, fp32 _d, fp32& _Fraction);

	// The clock the character runs on: the runtime's clock in seconds.
	fp64 Now() const;

private:
	CWAGI_Context MakeContext(fp32 _t, bool _bWithWorld) const;
	bool LoadGraph();
	bool LoadAnimList();
};

#endif
