// The cutscene: an impulse starts it; clip by clip it points the view at the clip's
// camera object, hides, shows, puts back and animates its actors, and tells its
// activator when it begins and ends. The clips' lengths are their cameras' path
// durations, summed into end ticks at spawn.
#include "WObj_LevelScripts.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cmath>

// Plays a list of camera clips timed by the server's game tick. Key texts wait in the init data
// until the spawn turns them into parallel lists, indexed by clip or by character. Start records
// where the actors stand, and OnRefresh moves from clip to clip by comparing the elapsed ticks
// with the end ticks. BeginClip leaves the camera, the clip's start offset and its field of view
// in m_iAnim0 to m_iAnim2, which the client side reads to answer view queries. A start tick of 0
// means that nothing is playing.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Cutscene, CWObject);

namespace
{
// Splits at every comma; an empty text gives no fields.
void SplitCommas(CStr _Text, TList_Vector<CStr>& _lFields)
{
	while (_Text.Len())
		_lFields.Add(_Text.GetStrSep(","));
}
} // namespace

void CWObject_Cutscene::OnCreate()
{
	m_spInitData = new CInitData;
	m_iClip = -1;
	m_CreationGameTick = 0.0f;
}

void CWObject_Cutscene::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (!m_spInitData)
		m_spInitData = new CInitData;
	if (Name == "CHARACTERS")
		m_spInitData->m_Characters = _pKey->GetThisValue();
	else if (Name.Left(4) == "CLIP")
	{
		CStr Number = Name.DelLeft(4);
		// One leading zero is dropped, so CLIP07 and CLIP7 name the same clip.
		if (Number.Left(1) == "0")
			Number = Number.DelLeft(1);
		const int iClip = Number.Val_int();
		// The clip number sizes the list: a map cannot make it grow without bound.
		if (iClip < 0 || iClip > MAX_CLIP)
		{
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_Cutscene) %s: clip number out of range 0..256, ignored.", Name.Str()));
			return;
		}
		TList_Vector<CStr>& lClips = m_spInitData->m_lClips;
		// Gaps are filled with empty texts: CLIP3 alone gives four entries, the first three
		// without a camera.
		while (lClips.Len() < iClip + 1)
			lClips.Add(CStr());
		lClips[iClip] = _pKey->GetThisValue();
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Cutscene::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	if (!m_pWServer || !m_spInitData)
		return;
	TList_Vector<CStr> lNames;
	SplitCommas(m_spInitData->m_Characters, lNames);
	// An empty name still takes a slot, as -1, because a clip's actions are matched to the
	// characters by position.
	for (int i = 0; i < lNames.Len(); i++)
		m_liCharacters.Add(lNames[i].Len() ? m_pWServer->Object_FindTarget(m_pWServer->TranslateTargetName(lNames[i]).Str()) : -1);

	fp64 Sum = 0.0;
	// A clip's fields are the camera, the field of view, then one action per character in the
	// order of CHARACTERS. Missing fields count as empty.
	for (int iClip = 0; iClip < m_spInitData->m_lClips.Len(); iClip++)
	{
		TList_Vector<CStr> lFields;
		SplitCommas(m_spInitData->m_lClips[iClip], lFields);
		const CStr Camera = lFields.Len() > 0 ? lFields[0] : CStr();
		const int iCamera = Camera.Len() ? m_pWServer->Object_FindTarget(m_pWServer->TranslateTargetName(Camera).Str()) : -1;
		m_liClipCameras.Add(iCamera);
		const fp64 FOV = lFields.Len() > 1 ? lFields[1].Val_fp8() : 0.0;
		// The limit keeps the value within the 16-bit m_iAnim2 that BeginClip copies it to.
		m_lClipFOV.Add((std::isfinite(FOV) && std::fabs(FOV) < 30000.0) ? fp32(FOV) : 0.0f);
		fp32 Duration = 0.0f;
		CWObject_Message Msg(0x211, 0);
		Msg.m_pParam1 = &Duration;
		if (iCamera > 0)
			m_pWServer->Message_SendToObject(Msg, iCamera);
		if (!std::isfinite(Duration) || std::fabs(Duration) > 1.0e6f)
			Duration = 0.0f;
		// Each clip gives up one tick of 0.05 seconds. Paths of 2 and 3 seconds sum to 1.95 and
		// 4.90, giving end ticks 39 and 98. A clip without a duration ends before the one ahead of
		// it, so OnRefresh begins it and passes on at once.
		Sum += fp64(Duration) - 0.05;
		m_lClipEndTicks.Add(int32(std::lround(Sum * 20.0)));

		TList_Vector<CStr> lActions;
		for (int k = 0; k < m_liCharacters.Len(); k++)
		{
			const CStr Action = (k + 2 < lFields.Len()) ? lFields[k + 2] : CStr();
			lActions.Add(Action);
			if (Action.Len())
			{
				CStr Rest = Action;
				const CStr Anim = Rest.GetStrSep(":");
				// The index is not kept; the lookup is made at spawn so that the animation is
				// requested before a clip needs it.
				if (Anim.Len())
					m_pWServer->GetMapData()->GetResourceIndex_Anim(Anim.Str());
			}
		}
		m_llClipActions.Add(lActions);
	}
	// Dropping the init data also makes a second spawn call return early instead of appending to
	// the lists again.
	m_spInitData = nullptr;
}

void CWObject_Cutscene::Start(int _iActivator)
{
	m_iActivator = _iActivator;
	m_iClip = -1;
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_BEGINCUTSCENE, 1, 0, int16(m_iObject)), m_iActivator);
	// Tick 0 would read as "not playing".
	m_CreationGameTick = fp32(std::max(1, m_pWServer->GetGameTick()));
	m_pWServer->Object_SetDirty(m_iObject, 0x40);
	// BeginClip puts the actors back to these matrices from the second clip on. An actor that is
	// not found gets a unit matrix, which keeps the indices aligned.
	m_lStartMats.SetLen(m_liCharacters.Len());
	for (int i = 0; i < m_liCharacters.Len(); i++)
	{
		CWObject* pActor = (m_liCharacters[i] > 0) ? m_pWServer->Object_Get(m_liCharacters[i]) : nullptr;
		if (pActor)
		{
			pActor->m_ClientFlags |= CWO_CLIENTFLAGS_CUTSCENEACTOR;
			m_lStartMats[i] = m_pWServer->Object_GetPositionMatrix(m_liCharacters[i]);
		}
		else
			m_lStartMats[i].Unit();
	}
	// Begins the first clip at once instead of waiting for the next refresh.
	OnRefresh();
}

void CWObject_Cutscene::BeginClip(int _iClip)
{
	m_iAnim0 = int16(m_liClipCameras[_iClip]);
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1), m_liClipCameras[_iClip]);
	// The offset is the previous clip's end tick, so the camera's time restarts with each clip:
	// after an end tick of 39, elapsed tick 40 is 0.05 seconds into the new clip.
	m_iAnim1 = int16((_iClip > 0) ? m_lClipEndTicks[_iClip - 1] : 0);
	m_iAnim2 = int16(m_lClipFOV[_iClip]);
	const TList_Vector<CStr>& lActions = m_llClipActions[_iClip];
	for (int i = 0; i < m_liCharacters.Len(); i++)
	{
		const int iActor = m_liCharacters[i];
		if (iActor <= 0)
			continue;
		if (_iClip > 0)
		{
			CWObject_Message Tele(OBJSYSMSG_TELEPORTOBJECT, 3);
			Tele.m_pData = &m_lStartMats[i];
			Tele.m_DataSize = int32(sizeof(CMat4Dfp32));
			m_pWServer->Message_SendToObject(Tele, iActor);
		}
		const CStr Action = (i < lActions.Len()) ? lActions[i] : CStr();
		// An actor with an action is shown and gets the whole text, including what follows the
		// colon; one without is hidden for this clip.
		if (Action.Len())
		{
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HIDEMODEL, 0), iActor);
			CWObject_Message Play(OBJMSG_CHAR_PLAYANIM);
			Play.m_pData = const_cast<char*>(Action.Str());
			m_pWServer->Message_SendToObject(Play, iActor);
		}
		else
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HIDEMODEL, 1), iActor);
	}
}

void CWObject_Cutscene::End()
{
	for (int i = 0; i < m_liCharacters.Len(); i++)
		if (CWObject* pActor = (m_liCharacters[i] > 0) ? m_pWServer->Object_Get(m_liCharacters[i]) : nullptr)
			pActor->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_CUTSCENEACTOR);
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_ENDCUTSCENE, 0), m_iActivator);
	// Back to idle, so a later impulse can start the cutscene again.
	m_CreationGameTick = 0.0f;
}

void CWObject_Cutscene::OnRefresh()
{
	if (!m_pWServer || StartTick() == 0)
		return;
	const int Elapsed = m_pWServer->GetGameTick() - StartTick();
	// The test for -1 comes first, as it must not be used as an index. After a jump in ticks the
	// loop still begins each passed clip in order, so their impulses and actions are sent. Without
	// clips, the cutscene ends right after it started.
	while (m_iClip == -1 || m_lClipEndTicks[m_iClip] < Elapsed)
	{
		m_iClip++;
		if (m_iClip >= m_lClipEndTicks.Len())
		{
			End();
			return;
		}
		BeginClip(m_iClip);
	}
}

mint CWObject_Cutscene::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_IMPULSE)
	{
		// An impulse during playback is refused, which keeps the activator and the recorded
		// positions of the running cutscene.
		if (StartTick() != 0 || !m_pWServer)
			return 0;
		Start(_Msg.m_iSender);
		return 1;
	}
	if (_Msg.m_Msg == OBJSYSMSG_GETCAMERA && m_pWServer)
	{
		if (StartTick() == 0 || m_iAnim0 <= 0)
			return 0;
		// Ticks since the clip began, in seconds: start tick 1000, offset 39 and game tick 1059
		// give 20 ticks, or 1.0 second.
		fp32 Time = fp32(m_pWServer->GetGameTick() - m_iAnim1 - StartTick()) * 0.05f;
		CWObject_Message Msg(0x204);
		Msg.m_pParam0 = &Time;
		Msg.m_pParam1 = _Msg.m_pData;
		return m_pWServer->Message_SendToObject(Msg, m_iAnim0);
	}
	return CWObject::OnMessage(_Msg);
}

mint CWObject_Cutscene::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (!_pObj || !_pWClient)
		return 0;
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETCAMERA:
	{
		const int iCamera = _pObj->m_iAnim0;
		// The camera writes a whole matrix: a smaller buffer is refused, not overrun.
		if (iCamera <= 0 || !_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(CMat4Dfp32)))
			return 0;
		// The clip time between ticks: the client's tick plus the fraction of the tick
		// the frame is rendered at, so the view moves smoothly along the camera's path.
		const fp32 Frac = _pWClient->GetRenderTime() * 20.0f;
		const int StartTick = int(_pObj->m_CreationGameTick);
		fp32 Time = (fp32(_pWClient->GetGameTick() - int(_pObj->m_iAnim1) - StartTick) + Frac) * 0.05f;
		CWObject_Message Msg(0x204);
		Msg.m_pParam0 = &Time;
		Msg.m_pParam1 = _Msg.m_pData;
		return _pWClient->ClientMessage_SendToObject(Msg, iCamera);
	}
	case OBJSYSMSG_GETFOV:
		// A whole number, since the fraction was cut on the server: 72.5 arrives as 72. It is 0
		// when the clip's value was missing or rejected.
		return mint(_pObj->m_iAnim2);
	default:
		return 0;
	}
}
