/*
 * Gives the anim-graph layer of a character its starting state, its copy operation and a few of
 * the answers its callbacks return. Construction ends in AG_Clear, which puts the plain values at
 * their resting values, while RegisterCallbacks separately fills in the table pointers and counts.
 * AG_CopyLayer then moves the state from one layer to another, and AddGuiEvent feeds the bounded
 * HUD list that travels with it. The fields are handled one by one, so a new one has to be added
 * by hand to both AG_Clear and AG_CopyLayer.
 */
#include "WObj_CharAnimGraph.h"

#include "MRTC_System.h"
#include "Server/WServer.h"
#include "WObj_Interface_AI.h"

#include <cfloat>

CWO_Character_InputQueue::CWO_Character_InputQueue() : m_iHead(0), m_iTail(0), m_nCount(0)
{
	// CEntry has no initialisers of its own, and operator== reads every slot, so unused slots need
	// defined values too.
	for (int i = 0; i < NUMENTRIES; i++)
		m_lEntries[i] = CEntry{0.0f, 0.0f, 0};
}

bool CWO_Character_InputQueue::operator==(const CWO_Character_InputQueue& _o) const
{
	if (m_iHead != _o.m_iHead || m_iTail != _o.m_iTail || m_nCount != _o.m_nCount)
		return false;
	// Compares the whole ring, not just the m_nCount entries in use, so two queues with the same
	// live entries but different leftovers in free slots are unequal.
	for (int i = 0; i < NUMENTRIES; i++)
		if (!(m_lEntries[i] == _o.m_lEntries[i]))
			return false;
	return true;
}

CWO_Clientdata_Character_AnimGraph::CWO_Clientdata_Character_AnimGraph() { AG_Clear(); }

CWO_Clientdata_Character_AnimGraph::~CWO_Clientdata_Character_AnimGraph() {}

void CWO_Clientdata_Character_AnimGraph::RegisterCallbacks()
{
	// The getters return bare pointers without a length, so each pointer must stay paired with the
	// count set beside it.
	m_lpfnConditions = GetConditionTable();
	m_nConditions = NUMCONDITIONS;
	m_lpfnProperties = GetPropertyTable();
	m_nProperties = NUMPROPERTIES;
	m_lpfnOperators = GetOperatorTable();
	m_nOperators = NUMOPERATORS;
	m_lpfnEffects = GetEffectTable();
	m_nEffects = NUMEFFECTS;
}

// Can be called again on a layer in use. The callback tables are left alone, so no new
// RegisterCallbacks is needed afterwards.
void CWO_Clientdata_Character_AnimGraph::AG_Clear()
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	m_StateSeed = 0;
	m_StateRandom = 0.0f;
	m_StateEnterTime = CFixedTime();
	m_StateInstanceID = -1;
	m_AnimLoopLength = 0.0f;
	for (int i = 0; i < 4; i++)
		m_StateTimes[i] = CFixedTime();
	m_StateByte = 255;
	m_AnimTimeOffset = 0.0f;
	m_AnimLayerOffset = 0.0f;
	// Speed multiplies the state time, so the neutral value is 1; with 0 the animation would stand
	// still.
	m_AnimSpeed = 1.0f;
	m_spAnimTimeCurve = nullptr;

	m_MoveInputX = m_MoveInputY = 0.0f;
	m_MoveInputLength = 0.0f;
	m_MoveInputAngle = m_MoveInputAngleSigned = m_MoveInputAngleDelta = 0.0f;
	m_MoveInputStrength = 0;
	m_MoveHeading = 0.0f;
	m_HeadingFollow = 1.0f;
	m_HeadingFollowTime = 0.0f;
	m_MoveRelAngle = m_MoveRelAngleSigned = 0.0f;
	m_MoveDirBits = 0;
	m_MoveWorldDir = Zero;
	m_CameraMatrix.Unit();
	m_MoveVelX = m_MoveVelY = 0.0f;
	m_MoveSpeed = 0.0f;
	m_MoveVelAngle = m_MoveVelAngleSigned = 0.0f;

	m_ControlHint = 0;
	m_LastWeapon = 0;
	m_RestoreWeapon = 0;
	m_PressLock = 0;
	m_PressedButton = 0;
	m_Button4Held = 0;
	m_SpecialModifier = 0;
	m_DivineModifier = 0;
	m_QueuedInput = 0xFFFF;

	m_DivinePowers.Reset();
	m_Responses.Clear();

	m_HitResponseID = -1;
	m_StateTypeMemo = 0;
	for (int i = 0; i < 4; i++)
		m_HitBytes[i] = 0;
	m_HitConsumed = 1;

	m_iClosestEnemy = 0;
	m_ClosestEnemyAngle = 0.0f;
	// Any finite distance compares as no greater than this, so having no target never looks like
	// having a near one.
	m_TargetDistance = FLT_MAX;
	m_TargetAngle = 0.0f;
	m_TargetZone = 0;
	m_RotationImpulse = 0.0f;
	m_GraphValue = 0.0f;
	m_HudPanelMode = HUDPANEL_DEFAULT;
	m_HudPanelTime = 0.0;
	m_WeaponChangePending = 0;
	m_GuiEvents.Clear();

	m_LookBlend[0] = m_LookBlend[1] = 1.0f;
	m_LookValue = 0.0f;
	m_LookInt = 0;
}

void CWO_Clientdata_Character_AnimGraph::AG_CopyLayer(const CWO_Clientdata_Character_AnimGraph& _o)
{
	// Copying onto itself would clear the three lists first and then loop over their now empty
	// source, losing their contents.
	if (&_o == this)
		return;
	m_StateSeed = _o.m_StateSeed;
	m_StateRandom = _o.m_StateRandom;
	m_StateEnterTime = _o.m_StateEnterTime;
	m_StateInstanceID = _o.m_StateInstanceID;
	m_AnimLoopLength = _o.m_AnimLoopLength;
	for (int i = 0; i < 4; i++)
		m_StateTimes[i] = _o.m_StateTimes[i];
	m_StateByte = _o.m_StateByte;
	m_AnimTimeOffset = _o.m_AnimTimeOffset;
	m_AnimLayerOffset = _o.m_AnimLayerOffset;
	m_AnimSpeed = _o.m_AnimSpeed;
	// Both layers now point at the same curve, so changing its keys through one changes the other.
	m_spAnimTimeCurve = _o.m_spAnimTimeCurve;

	m_MoveInputX = _o.m_MoveInputX;
	m_MoveInputY = _o.m_MoveInputY;
	m_MoveInputLength = _o.m_MoveInputLength;
	m_MoveInputAngle = _o.m_MoveInputAngle;
	m_MoveInputAngleSigned = _o.m_MoveInputAngleSigned;
	m_MoveInputAngleDelta = _o.m_MoveInputAngleDelta;
	m_MoveInputStrength = _o.m_MoveInputStrength;
	m_MoveHeading = _o.m_MoveHeading;
	m_HeadingFollow = _o.m_HeadingFollow;
	m_HeadingFollowTime = _o.m_HeadingFollowTime;
	m_MoveRelAngle = _o.m_MoveRelAngle;
	m_MoveRelAngleSigned = _o.m_MoveRelAngleSigned;
	m_MoveDirBits = _o.m_MoveDirBits;
	m_MoveWorldDir = _o.m_MoveWorldDir;
	m_CameraMatrix = _o.m_CameraMatrix;
	m_MoveVelX = _o.m_MoveVelX;
	m_MoveVelY = _o.m_MoveVelY;
	m_MoveSpeed = _o.m_MoveSpeed;
	m_MoveVelAngle = _o.m_MoveVelAngle;
	m_MoveVelAngleSigned = _o.m_MoveVelAngleSigned;

	m_ControlHint = _o.m_ControlHint;
	m_LastWeapon = _o.m_LastWeapon;
	m_RestoreWeapon = _o.m_RestoreWeapon;
	m_PressLock = _o.m_PressLock;
	m_PressedButton = _o.m_PressedButton;
	m_Button4Held = _o.m_Button4Held;
	m_SpecialModifier = _o.m_SpecialModifier;
	m_DivineModifier = _o.m_DivineModifier;
	m_QueuedInput = _o.m_QueuedInput;

	m_DivinePowers = _o.m_DivinePowers;
	// Element by element: the copy owns its own list.
	m_Responses.Clear();
	for (int i = 0; i < _o.m_Responses.Len(); i++)
		m_Responses.Add(_o.m_Responses[i]);

	m_HitResponseID = _o.m_HitResponseID;
	m_StateTypeMemo = _o.m_StateTypeMemo;
	for (int i = 0; i < 4; i++)
		m_HitBytes[i] = _o.m_HitBytes[i];
	m_HitConsumed = _o.m_HitConsumed;

	m_iClosestEnemy = _o.m_iClosestEnemy;
	m_ClosestEnemyAngle = _o.m_ClosestEnemyAngle;
	m_TargetDistance = _o.m_TargetDistance;
	m_TargetAngle = _o.m_TargetAngle;
	m_TargetZone = _o.m_TargetZone;
	m_RotationImpulse = _o.m_RotationImpulse;
	m_GraphValue = _o.m_GraphValue;
	// The ring is a plain array inside the object, so assignment copies slots and indices together
	// and head and tail stay valid.
	m_InputQueue = _o.m_InputQueue;
	// Add appends, so without this clear each repeated copy would lengthen the list.
	m_OpponentList.Clear();
	for (int i = 0; i < _o.m_OpponentList.Len(); i++)
		m_OpponentList.Add(_o.m_OpponentList[i]);
	m_HudPanelMode = _o.m_HudPanelMode;
	m_HudPanelTime = _o.m_HudPanelTime;
	m_WeaponChangePending = _o.m_WeaponChangePending;
	m_GuiEvents.Clear();
	for (int i = 0; i < _o.m_GuiEvents.Len(); i++)
		m_GuiEvents.Add(_o.m_GuiEvents[i]);

	m_LookBlend[0] = _o.m_LookBlend[0];
	m_LookBlend[1] = _o.m_LookBlend[1];
	m_LookValue = _o.m_LookValue;
	m_LookInt = _o.m_LookInt;
}

// Makes room before adding: at 32 events, index 0 is deleted, leaving 31, and the new event brings
// the list back to 32.
void CWO_Clientdata_Character_AnimGraph::AddGuiEvent(int32 _Event, fp64 _Time)
{
	// Only the status bar drains the list: keep the newest events.
	while (m_GuiEvents.Len() >= MAX_GUIEVENTS)
		m_GuiEvents.Del(0);
	// Only a negative time means now; an explicit 0.0 is stored as given.
	m_GuiEvents.Add(CGuiEvent(_Event, (_Time < 0.0) ? MRTC_GetTimeSeconds() : _Time));
}

fp32 CWO_Clientdata_Character_AnimGraph::IsNotPlayer(const CWAGI_Context*, const CXRAG_ICallbackParams*) { return 0.0f; }

fp32 CWO_Clientdata_Character_AnimGraph::GetPressedButtonByte(const CWAGI_Context*, const CXRAG_ICallbackParams*)
{
	// A byte converts to fp32 exactly, so the graph can compare it with whole constants for
	// equality.
	return fp32(m_PressedButton);
}

fp32 CWO_Clientdata_Character_AnimGraph::GetOne(const CWAGI_Context*, const CXRAG_ICallbackParams*) { return 1.0f; }

fp32 CWO_Clientdata_Character_AnimGraph::CanBlock(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	// The server's object answers; a client copy has no AI to ask.
	if (!_pContext || !_pContext->m_pObj || !_pContext->m_pWPhysState || !_pContext->m_pWPhysState->IsServer())
		return 0.0f;
	// This unchecked cast relies on the IsServer test above, which must stay ahead of it.
	CWorld_Server* pServer = static_cast<CWorld_Server*>(_pContext->m_pWPhysState);
	// The context's object supplies only the index; the object asked is the one the server holds
	// under it. A failed lookup, or an object without the AI interface, leaves pAI null and the
	// answer 0.
	CWObject* pObj = pServer->Object_Get(_pContext->m_pObj->m_iObject);
	CWObject_Interface_AI* pAI = pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj) : nullptr;
	return (pAI && pAI->AI_CanBlock()) ? 1.0f : 0.0f;
}
