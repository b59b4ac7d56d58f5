// What a character's client copy answers: the client messages of the world client,
// the camera, the HUD and other copies, and the object net messages the server sends
// to the clients' copies of one character. Net messages are a server's bytes: each is
// read whole before anything changes, so a short or malformed one throws the net
// message's CCException and leaves the copy as it was.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Client/WClientClass.h"
#include "Client/WClient_Player.h"
#include "WControlFrame.h"
#include "Input/MInput.h"
#include "MRTC_CallGraph.h"
#include "Sound/MSFXDesc.h"
#include "Sound/MSoundContext.h"
#include "MSystem.h"
#include "Raster/MRC_Viewport.h"
#include "WAGI.h"
#include "WNetMsg.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
typedef CWObject_Character C;

bool UserFlag(CWorld_Client* _pWClient, const char* _pKey)
{
	CRegistry* pReg = _pWClient ? _pWClient->GetUserRegistry() : nullptr;
	return pReg && pReg->FindChild(_pKey) != nullptr;
}

fp32 RenderFraction(CWorld_Client* _pWClient)
{
	const fp32 f = _pWClient ? _pWClient->GetRenderTime() * 20.0f : 0.0f;
	return std::isfinite(f) ? std::min(1.0f, std::max(0.0f, f)) : 0.0f;
}

template <class T>
T* DataAs(const CWObject_Message& _Msg)
{
	return (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(T))) ? static_cast<T*>(_Msg.m_pData) : nullptr;
}

void TurnCamera(CMat4Dfp32& _Mat)
{
	_Mat.RotX_x_M(-0.25f);
	_Mat.RotY_x_M(0.25f);
}

// The copy the camera and the render matrix of the own player come from: the last
// valid prediction unless "NOPREDICT" is set.
CWObject_Client* CameraCopy(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pWClient || _pObj->m_iObject != _pWClient->Player_GetLocalObject() || UserFlag(_pWClient, "NOPREDICT"))
		return _pObj;
	CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	if (pCore && pCore->Demo_GetState() == 2)
		return _pObj;
	CWObject_Client* pPred = CWObject_Player::Player_GetLastValidPrediction(_pObj);
	return pPred ? pPred : _pObj;
}

// The copy the own player's camera is computed from. Outside demo playback the client
// predicts while its last frame is at most two ticks old, "NOPREDICT" is not set
// (which drops the prediction chain instead) and it is not paused: the player's
// prediction then runs ahead with the latency since the last command was sent (in
// milliseconds at the tick rate, 0-250), and its last valid copy is used.
CWObject_Client* CameraPredictedCopy(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	if (!pCore || _pObj->m_iObject != pCore->Player_GetLocalObject() || pCore->Demo_GetState() == 2)
		return _pObj;
	if (UserFlag(_pWClient, "NOPREDICT"))
	{
		_pObj->m_spNext = nullptr;
		return _pObj;
	}
	const fp32 TickLength = pCore->GetTickLength();
	const fp64 TickRate = (std::isfinite(TickLength) && TickLength > 0.0f) ? 1.0 / fp64(TickLength) : 20.0;
	const fp64 Now = pCore->GetTime();
	const fp64 SinceFrame = (Now - pCore->GetLastUnpackTime()) * TickRate;
	if (!(SinceFrame <= 2.0) || (pCore->m_Mode & CWorld_Client::MODE_PAUSED))
		return _pObj;
	CWC_Player* pPlayer = pCore->Player_GetLocal();
	CCmdQueue* pQueue = pPlayer ? pPlayer->m_spCmdQueue.Get() : nullptr;
	fp64 Latency = pQueue ? (Now - fp64(pQueue->GetLastSendTime())) * TickRate * 1000.0 : 0.0;
	Latency = std::isfinite(Latency) ? std::min(250.0, std::max(0.0, Latency)) : 0.0;
	if (_pObj->m_pRTC && _pObj->m_pRTC->m_pfnOnClientPredict)
		_pObj->m_pRTC->m_pfnOnClientPredict(_pObj, _pWClient, 0, 0, int(Latency));
	CWObject_Client* pPred = CWObject_Player::Player_GetLastValidPrediction(_pObj);
	return pPred ? pPred : _pObj;
}
} // namespace

// ---------------------------------------------------------------------------------
// Client messages
// ---------------------------------------------------------------------------------
mint CWObject_Character::ClientMsg_GetCamera(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	MRTC_ProfileScope Scope("OBJSYSMSG_GETCAMERA", "CHARACTER");
	const fp32 Frac = RenderFraction(_pWClient);
	CMat4Dfp32* pMat = DataAs<CMat4Dfp32>(_Msg);
	if (!pMat)
		return 0;
	InitClientObjects(_pObj, _pWClient);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		return 0;
	int iCamera = (_pObj->m_ClientFlags & CLIENTFLAGS_CUTSCENE) ? int(pCD->m_iCutsceneCamera.Get()) : 0;
	if (pCD->m_iAttachObject.Get() != 0)
		iCamera = pCD->m_iAttachObject.Get();
	if (iCamera > 0 && iCamera != _pObj->m_iObject && _pWClient && _pWClient->ClientMessage_SendToObject(_Msg, iCamera))
	{
		// The camera object's view, with the character's own adjustment on top: a
		// camera shake running on the character shakes this view as it does its own.
		TurnCamera(*pMat);
		Camera_ShakeItBaby(_pWClient, *pMat, pCD, Frac);
		return 1;
	}
	CWObject_Client* pCopy = CameraPredictedCopy(_pObj, _pWClient);
	CWO_Character_ClientData* pCopyCD = (pCopy != _pObj) ? GetClientData(pCopy) : nullptr;
	if (!pCopyCD)
		pCopy = _pObj;
	const fp32 CopyFrac = pCopyCD ? pCopyCD->m_FrameTime : Frac;
	*pMat = pCopy->m_LinkedPos;
	TurnCamera(*pMat);
	GetCamera(_pWClient, *pMat, pCopy, CopyFrac);
	return 1;
}

mint CWObject_Character::ClientMsg_GetViewport(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	CRC_Viewport* pVP = DataAs<CRC_Viewport>(_Msg);
	if (!pVP)
		return 0;
	CWObject_Client* pCopy = CameraCopy(_pObj, _pWClient);
	CWO_Character_ClientData* pCD = GetClientData(pCopy);
	if (!pCD)
		return 0;
	const CWAGI_Context Context(pCopy, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
	fp32 FOV = 90.0f;
	if (!(_pObj->m_ClientFlags & CLIENTFLAGS_CUTSCENE))
	{
		const bool bAiming = (pCD->GetStateConstantInt(&Context, 10, 0) & 0xC00) != 0;
		if (bAiming && !(_pObj->m_ClientFlags & CLIENTFLAGS_NOCLIP))
			FOV = fp32(pCD->m_ViewportFOV.Get());
		else
		{
			const fp32 t = std::min(1.0f, std::max(0.0f, RenderFraction(_pWClient)));
			FOV = pCD->m_Camera.m_PrevFOV + (pCD->m_Camera.m_FOV - pCD->m_Camera.m_PrevFOV) * t;
		}
	}
	else
	{
		const int iCamera = pCD->m_iCutsceneCamera.Get();
		const mint Answer = (iCamera > 0 && _pWClient)
			? _pWClient->ClientMessage_SendToObject(CWObject_Message(OBJSYSMSG_GETFOV), iCamera) : 0;
		FOV = Answer ? fp32(Answer) : pCD->m_CameraFOV.Get();
	}
	if (!std::isfinite(FOV) || FOV <= 0.0f || FOV >= 180.0f)
		FOV = 90.0f;
	pVP->SetFOV(FOV);
	pVP->SetBackPlane(pCD->m_BackPlane);
	return 1;
}

mint CWObject_Character::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnClientMessage");
	if (!_pObj)
		return 0;
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	switch (_Msg.m_Msg)
	{
	case 0x02: return 0;
	case OBJSYSMSG_GETCAMERA: return ClientMsg_GetCamera(_pObj, _pWClient, _Msg);
	case OBJSYSMSG_GETANIMSTATE:
	{
		CXR_AnimStateRec* pState = DataAs<CXR_AnimStateRec>(_Msg);
		if (!pState || !pCD)
			return 0;
		const fp32 Frac = (pCD->m_PlayerFlags & 0x1) ? pCD->m_FrameTime : _Msg.m_VecParam0.k[0];
		CMat4Dfp32 Mat;
		Char_InterpolateMatrix(_pObj->m_LastPos, _pObj->m_LinkedPos, Frac, Mat);
		return OnGetAnimState(_pObj, _pWClient, Mat, Frac, pState, nullptr, 3) ? 1 : 0;
	}
	case OBJSYSMSG_GETVIEWPORT: return ClientMsg_GetViewport(_pObj, _pWClient, _Msg);
	// The status bars come from the game client through the game object's relay with
	// the render engine as the first address and the 2D utility as the second.
	case OBJMSG_GAME_RENDERSTATUSBAR:
	{
		MRTC_ProfileScope Scope2("OBJMSG_GAME_RENDERSTATUSBAR");
		OnClientRenderStatusBar(_pObj, _pWClient, static_cast<CRC_Util2D*>(_Msg.m_pParam1));
		return 1;
	}
	case OBJMSG_GAME_RENDERSTATUSBAR2:
		OnClientRenderStatusBarTwoPlayer(_pObj, _pWClient, static_cast<CRC_Util2D*>(_Msg.m_pParam1));
		return 1;
	case OBJMSG_GAME_RENDERSTATUSBARSURVIVAL:
		OnClientRenderStatusBarSurvival(_pObj, _pWClient, static_cast<CRC_Util2D*>(_Msg.m_pParam1));
		return 1;
	case OBJMSG_CHAR_GETNAMEANDHEALTH:
	{
		CWO_CharNameHealth* pAnswer = static_cast<CWO_CharNameHealth*>(_Msg.m_pParam0);
		if (!pCD || !pAnswer)
			return 0;
		pAnswer->m_pName = pCD->m_Name.Get().Str();
		pAnswer->m_Health = pCD->m_Health;
		return 1;
	}
	case OBJMSG_CHAR_MOVETOKEN:
	{
		if (!pCD || !pCD->m_AnimGraph.m_spAnimGraph)
			return 0;
		const char* pText = static_cast<const char*>(_Msg.m_pData);
		if (!pText || _Msg.m_DataSize <= 0 || !memchr(pText, 0, size_t(_Msg.m_DataSize)))
			return 0;
		const int16 iAction = pCD->m_AnimGraph.m_spAnimGraph->GetActionIndexFromHash(StringToHash(pText));
		if (iAction >= 0)
		{
			const CWAGI_Context Context(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
			pCD->m_AnimGraph.MoveAction(Context, int8(uint8(_Msg.m_Param0 & 0xFF)), iAction);
		}
		return 1;
	}
	case 0x102A:
		if (!pCD)
			return 0;
		// The variant byte of the record, as the server's row sets it; nothing is
		// marked dirty on a copy.
		pCD->m_Item0_Model.Edit().m_State = uint8(_Msg.m_Param0 & 0xFF);
		return 1;
	case 0x1036:
	{
		if (!pCD)
			return 0;
		const CWAGI_Context Context(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		return (pCD->GetStateConstantInt(&Context, 10, 0) & 0xC00) ? 1 : 0;
	}
	case 0x105E:
	{
		if (!pCD)
			return 0;
		pCD->m_iTarget = _Msg.m_pParam0 ? int32(_Msg.m_Param0) : 0;
		pCD->m_iCurTarget = pCD->m_iTarget;
		// The target values of the copy follow the new target at once, as the server's
		// do: the refresh clears the last target's angle, distance and zone.
		const CWAGI_Context Context(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		pCD->Refresh_Target(&Context);
		return 1;
	}
	case 0x1066:
	{
		if (!pCD)
			return 0;
		const CWAGI_Context Context(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		const int32 F = pCD->GetStateConstantInt(&Context, 10, 0);
		return (F == 0x141000 || F == 0x142000 || F == 0x181000 || F == 0x182000) ? 1 : 0;
	}
	case 0x1067:
	{
		const CWAGI_StateInstance* pSI = static_cast<const CWAGI_StateInstance*>(_Msg.m_pParam0);
		if (!pCD || !pSI)
			return 0;
		const CWAGI_Context Context(_pObj, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		const int32 Theirs = pCD->m_AnimGraph.GetStateConstantValueDef(int16(pSI->m_iState), 12, int32(0));
		const int32 Mine = pCD->GetStateConstantInt(&Context, 12, 0);
		return ((Theirs & 0xFF) != (Mine & 0xFF)) ? 1 : 0;
	}
	case 0x106C:
		if (!pCD)
			return 0;
		return ((pCD->m_Item0_Flags & 0x2) || (pCD->m_Item1_Flags & 0x2)) ? 2 : 0;
	case OBJMSG_CHAR_GETRENDERMATRIX:
	{
		CMat4Dfp32* pMat = DataAs<CMat4Dfp32>(_Msg);
		if (!pMat)
			return 0;
		const bool bOwn = _pWClient && _pObj->m_iObject == _pWClient->Player_GetLocalObject();
		if (bOwn && !UserFlag(_pWClient, "NOPREDICT"))
		{
			CWObject_Client* pPred = CWObject_Player::Player_GetLastValidPrediction(_pObj);
			if (!pPred)
				return 0;
			*pMat = pPred->m_LinkedPos;
			return 1;
		}
		*pMat = _pObj->m_LinkedPos;
		return 1;
	}
	case 0x106F:
	{
		uint8* pMood = DataAs<uint8>(_Msg);
		if (!pMood || !pCD)
			return 0;
		*pMood = pCD->m_Mood;
		return 1;
	}
	case 0x1070:
	{
		const int16* pRecord = static_cast<const int16*>(_Msg.m_pParam0);
		if (!pRecord)
			return 0;
		return Char_PlayDialogue(_pObj, _pWClient, *pRecord) ? 1 : 0;
	}
	case 0x1073:
	{
		if (!pCD || !_Msg.m_pData || _Msg.m_DataSize != 512)
			return 0;
		CRPG_Object_Char* pRPG = pCD->GetRPGChar();
		CRPG_Object_Item* pItem = pRPG ? pRPG->GetEquippedItem(1) : nullptr;
		if (!pItem)
			return 0;
		const CVec3Dfp32 a = pCD->m_Item1_Model.Get().GetAttachAngles();
		snprintf(static_cast<char*>(_Msg.m_pData), 512, "%d:%d:%d:%d:%d:%d:%f,%f,%f", int(pCD->m_FPModel.Get()),
			int(pItem->m_Identifier), int(pItem->m_ItemType), int(pItem->m_NumItems), int(pItem->m_iAnimWord0),
			int(pItem->m_iAttachJoint), fp64(a.k[0]), fp64(a.k[1]), fp64(a.k[2]));
		return 1;
	}
	default: break;
	}
	return CWObject_RPG::OnClientMessage(_pObj, _pWClient, _Msg);
}

// ---------------------------------------------------------------------------------
// Object net messages
// ---------------------------------------------------------------------------------
bool CWObject_Character::Char_PlayRumble(CWorld_Client* _pWClient, const CStr& _Envelope)
{
	if (Char_GetOptionFloat() == 0.0f || !_pWClient)
		return false;
	CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	const int iGame = pCore ? pCore->m_iGameObj : 0;
	if (iGame <= 0 ||
		_pWClient->ClientMessage_SendToObject(CWObject_Message(OBJMSG_GAME_GETSTATE), iGame) != GAMESTATE_ON)
		return false;
	TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
	CInputContext* pInput = spSystem ? dynamic_cast<CInputContext*>(spSystem->m_spInput.Get()) : nullptr;
	if (!pInput)
		return false;
	CStr Name = _Envelope;
	pInput->SetEnvelope(0, Name);
	return true;
}

void CWObject_Character::OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg)
{
	const bool bDemo = _pWClient && _pWClient->GetMode() == 2;
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	int Pos = 0;
	switch (_Msg.m_MsgType)
	{
	case 0x20: return;
	case NETMSG_CHAR_HITMARK:
	{
		// Read whole first: position, normal, a byte and the mark's name.
		CVec3Dfp32 P, N;
		for (int i = 0; i < 3; i++)
			P.k[i] = _Msg.Getfp32(Pos);
		for (int i = 0; i < 3; i++)
			N.k[i] = _Msg.Getfp32(Pos);
		const int B = _Msg.GetInt8(Pos);
		const CStr Name = _Msg.GetStr(Pos);
		if (bDemo || !_pWClient || Name.Len() == 0)
			return;
		for (int i = 0; i < 3; i++)
			if (!std::isfinite(P.k[i]) || !std::isfinite(N.k[i]))
				return;
		CMat4Dfp32 Frame;
		Frame.Unit();
		Frame.SetRow(0, -N);
		Frame.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
		if (N.Length() > 0.0001f)
			Frame.RecreateMatrix(0, 2);
		Frame.SetRow(3, P);
		const int iMark = _pWClient->ClientObject_Create(Name.Str(), Frame);
		CWObject_Client* pMark = (iMark > 0) ? _pWClient->ClientObject_Get(iMark) : nullptr;
		if (pMark)
		{
			pMark->m_Data[0] = int32(uint16(int32(std::min(N.Length(), 65535.0f))));
			pMark->m_Data[1] = B;
			pMark->m_Data[2] = int32(pCD ? 0xFFC02020u : 0u);
		}
		return;
	}
	case NETMSG_CHAR_TILT:
	{
		for (int i = 0; i < 3; i++)
			(void)_Msg.GetInt8(Pos);
		return; // the client keeps nothing of a tilt
	}
	case NETMSG_CHAR_SPEECH:
	{
		const int iSound = _Msg.GetInt16(Pos);
		Char_PlaySpeech(_pObj, _pWClient, iSound);
		return;
	}
	case NETMSG_CHAR_RUMBLE:
	{
		const CStr Envelope = _Msg.GetStr(Pos);
		Char_PlayRumble(_pWClient, Envelope);
		return;
	}
	default: break;
	}
	CWObject_RPG::OnClientNetMsg(_pObj, _pWClient, _Msg);
}

int CWObject_Character::Char_PlaySpeech(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _iSound)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	CSoundContext* pSC = pCore ? pCore->Sound_GetSoundContext() : nullptr;
	if (!pCD || !pSC)
		return 0;
	CSC_SFXDesc* pDesc = pCore->Sound_GetDesc(_iSound);
	if (!pDesc)
		return 0;
	if (pCD->m_hSpeechVoice != 0)
	{
		pSC->Voice_Destroy(pCD->m_hSpeechVoice);
		pCD->m_hSpeechVoice = 0;
	}
	// The pick is an entry of the description; the context plays its global wave.
	const int iEntry = pDesc->GetPlayWaveId();
	const int WaveID = (iEntry >= 0) ? pDesc->GetWaveId(iEntry) : -1;
	if (WaveID < 0)
		return 0;
	const fp32 Volume = pDesc->GetVolume() + pDesc->GetVolumeRandAmp() * (MFloat_GetRand(MRTC_Rand()) - 0.5f);
	const fp32 Pitch = pDesc->GetPitch() + pDesc->GetPitchRandAmp() * (MFloat_GetRand(MRTC_Rand()) - 0.5f);
	const int hVoice = pSC->Voice_Create3D(pCore->Sound_GetChannel(0), WaveID, pDesc->GetPriority(), Pitch,
		std::max(0.0f, Volume), Char_GetMouthPos(_pObj), CVec3Dfp32(0.0f, 0.0f, 0.0f), false, false, false);
	if (hVoice <= 0)
		return 0;
	pCD->m_hSpeechVoice = hVoice;
	pSC->Voice_SetAttenuation(hVoice, pDesc->GetAttnMinDist(), pDesc->GetAttnMaxDist());
	return hVoice;
}
