// The world client's sound: four channels and their volumes, one-shot sounds, the two
// looping sounds of every object near the listener, the ambient voices and reverb of
// sound-volume objects, and the listener placed at the camera after each frame.
//
// Sound-volume objects carry their ambience in the replicated object state: the radius
// R and the falloff F are the two 16-bit animation words (m_iAnim0, m_iAnim1, one 32-bit
// word on the wire), and ambient slot i is data words 2i (sound resource index) and
// 2i + 1 (packed direction in bits 0..23, radius percentage in bits 24..31).
#include "WClientClass.h"

#include "MMisc.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Sound/MSFXDesc.h"
#include "Sound/MSoundContext.h"
#include "XRCollisionInfo.h"
#include "XRPhysicsModel.h"

#include <cmath>

namespace
{
// The object whose reverb the sound context plays; shared by every client, as the
// sound context is.
int g_iActiveReverb = -1;

enum
{
	// An index into m_liChannels, not a channel handle. The object loops and the ambient voices
	// share it.
	CHANNEL_OBJECTS = 2,
	NUM_AMBIENT_SLOTS = 4,
	MEDIUM_MASK_SOLID = 7,
};

fp32 Rand01() { return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX); }

// Pitch counts in 32nds and the random part only adds: a pitch of 32 with an amplitude of 8 gives
// 1.0 to 1.25.
fp32 RandomPitch(const CSC_SFXDesc* _pDesc)
{
	return fp32(_pDesc->m_Pitch) / 32.0f + Rand01() * fp32(_pDesc->m_PitchRandAmp) / 32.0f;
}

fp32 RandomVolume(const CSC_SFXDesc* _pDesc, fp32 _Volume)
{
	return (fp32(_pDesc->m_Volume) / 255.0f + Rand01() * fp32(_pDesc->m_VolumeRandAmp) / 255.0f) * _Volume;
}

// Each byte b of the packed direction gives (b / 128 - 0.5) x 2 x 1.01.
CVec3Dfp32 UnpackDirection(uint32 _Packed)
{
	// Byte 64 is zero, byte 0 gives -1.01 and byte 128 gives +1.01. The lowest byte is x. The
	// result is not normalized.
	CVec3Dfp32 d;
	for (int i = 0; i < 3; i++)
		d[i] = (fp32((_Packed >> (8 * i)) & 0xFF) / 128.0f - 0.5f) * 2.0f * 1.01f;
	return d;
}
} // namespace

// ---------------------------------------------------------------------------------
// Context and channels
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Sound_SetSoundContext(CSoundContext* _pSC)
{
	// The voices and channels belong to the old context, so they must be released before the
	// pointer changes, and each handle is reset so that it is not used on the new one. A null
	// context only shuts the sound down.
	if (m_spSoundContext)
	{
		Sound_StopAllObjects();
		for (CDirectionalSound& Dir : m_lDirectionalSounds)
			if (Dir.m_hVoice >= 0)
				m_spSoundContext->Voice_Destroy(Dir.m_hVoice);
		m_lDirectionalSounds.clear();
		for (int& hChn : m_liChannels)
		{
			if (hChn >= 0)
				m_spSoundContext->Chn_Free(hChn);
			hChn = -1;
		}
	}
	m_spSoundContext = _pSC;
	if (!m_spSoundContext)
		return;
	static const int s_lVoices[4] = {14, 8, 14, 8};
	for (int i = 0; i < 4; i++)
		m_liChannels[i] = m_spSoundContext->Chn_Alloc(s_lVoices[i]);
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pOpt = pSystem ? pSystem->GetOptions() : nullptr;
	const fp32 v = pOpt ? pOpt->GetValuef("SOUNDVOLUME", 1.0f) : 1.0f;
	// New channels take the volumes even when they equal the stored ones.
	if (v == m_lChannelVolume[0] && v == m_lChannelVolume[1] && v == m_lChannelVolume[2])
		Sound_ApplyVolumes();
	else
		Sound_SetVolumes(v, v, v);
}

void CWorld_ClientCore::Sound_SetVolumes(fp32 _a, fp32 _b, fp32 _c)
{
	if (_a == m_lChannelVolume[0] && _b == m_lChannelVolume[1] && _c == m_lChannelVolume[2])
		return;
	m_lChannelVolume[0] = _a;
	m_lChannelVolume[1] = _b;
	m_lChannelVolume[2] = _c;
	Sound_ApplyVolumes();
}

void CWorld_ClientCore::Sound_SetMasterVolume(fp32 _m)
{
	if (_m == m_MasterVolume)
		return;
	m_MasterVolume = _m;
	Sound_ApplyVolumes();
}

void CWorld_ClientCore::Sound_ApplyVolumes()
{
	if (!m_spSoundContext)
		return;
	const fp32 m = m_MasterVolume;
	// Three settings feed four channels: channels 1 and 2 both follow the second one. With
	// settings 1, 0.5 and 0.8 and a master of 0.5 the channels get 0.5, 0.25, 0.25 and 0.4.
	const fp32 lVolume[4] = {m_lChannelVolume[0] * m, m_lChannelVolume[1] * m, m_lChannelVolume[1] * m,
		m_lChannelVolume[2] * m};
	for (int i = 0; i < 4; i++)
		if (m_liChannels[i] >= 0)
			m_spSoundContext->Chn_SetVolume(m_liChannels[i], lVolume[i]);
}

void CWorld_ClientCore::Sound_PauseChannels(bool _bPause)
{
	if (!m_spSoundContext)
		return;
	for (int hChn : m_liChannels)
		if (hChn >= 0)
		{
			if (_bPause)
				m_spSoundContext->Chn_Pause(hChn);
			else
				m_spSoundContext->Chn_Play(hChn);
		}
}

// The listener must have been placed once, because ranges and positions are worked out from
// m_LastCamera. Render_PlaceListener sets that flag at the end of a frame that is not a loading
// frame.
bool CWorld_ClientCore::Sound_IsReady()
{
	return m_bListenerPlaced && m_State == STATE_INGAME && m_PrecachePhase == 0;
}

// ---------------------------------------------------------------------------------
// One-shot sounds
// ---------------------------------------------------------------------------------
CSC_SFXDesc* CWorld_ClientCore::Sound_GetDesc(int _iSound)
{
	return (m_spMapData && _iSound > 0) ? m_spMapData->GetResource_SoundDesc(_iSound) : nullptr;
}

void CWorld_ClientCore::Sound_Play2D(int _iChannel, int _iSound, fp32 _Volume, int _Param)
{
	if (!m_spSoundContext || !Sound_IsReady() || !m_spMapData || _iChannel < 0 || _iChannel > 3)
		return;
	CSC_SFXDesc* pDesc = Sound_GetDesc(_iSound);
	if (!pDesc)
		return;
	const int iWave = pDesc->GetPlayWaveId();
	if (iWave < 0)
		return;
	const int WaveID = pDesc->GetWaveId(iWave);
	if (WaveID < 0)
		return;
	const fp32 Pitch = RandomPitch(pDesc);
	m_spSoundContext->Voice_Create(m_liChannels[_iChannel], WaveID, pDesc->GetPriority(), Pitch,
		fp32(pDesc->m_Volume) / 255.0f * _Volume, fp32(_Param), false, true, false);
}

// _Kind 1 plays without a position, and so also before the listener is placed. _Kind 2 treats _Dir
// as a segment starting at _Pos; other kinds play at _Pos itself. Returns the voice, or a negative
// value if none was made.
int CWorld_ClientCore::Sound_PlayAt(int _iChannel, const CVec3Dfp32& _Pos, int _iSound, int _Kind, int _Material,
	fp32 _Volume, const CVec3Dfp32& _Dir)
{
	if (!m_spSoundContext || !m_spMapData || _iChannel < 0 || _iChannel > 3)
		return -1;
	if (_Kind != 1 && !Sound_IsReady())
		return -1;
	CSC_SFXDesc* pDesc = Sound_GetDesc(_iSound);
	if (!pDesc)
		return -1;
	const int iWave = (_Material != 0 && pDesc->GetMode() == 2) ? pDesc->GetPlayWaveId(_Material) : pDesc->GetPlayWaveId();
	if (iWave < 0)
		return -1;
	const int WaveID = pDesc->GetWaveId(iWave);
	if (WaveID < 0)
		return -1;
	const fp32 Volume = RandomVolume(pDesc, _Volume);
	const fp32 Pitch = RandomPitch(pDesc);
	const int hChn = m_liChannels[_iChannel];
	if (_Kind == 1)
		return m_spSoundContext->Voice_Create(hChn, WaveID, pDesc->GetPriority(), Pitch, Volume, 0.0f, false, true, false);

	CVec3Dfp32 Place = _Pos;
	if (_Kind == 2)
	{
		// The point of the segment nearest the listener.
		const CVec3Dfp32 L = m_LastCamera.GetRow(3);
		// _Dir carries the length of the segment. From the origin along (100, 0, 0) with the
		// listener at (30, 40, 0), t is 3000 / 10000 = 0.3 and the sound sits at (30, 0, 0).
		// Beyond the ends, t stops at 0 or 1, and a segment of no length plays at _Pos.
		const fp32 dd = _Dir.Dot(_Dir);
		fp32 t = (dd > 0.0f) ? (L - _Pos).Dot(_Dir) / dd : 0.0f;
		t = (t < 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t);
		Place = _Pos + _Dir * t;
	}
	const int hVoice = m_spSoundContext->Voice_Create3D(hChn, WaveID, pDesc->GetPriority(), Pitch, Volume, Place,
		CVec3Dfp32(0.0f, 0.0f, 0.0f), false, true, true);
	if (hVoice < 0)
		return hVoice;
	m_spSoundContext->Voice_SetAttenuation(hVoice, pDesc->GetAttnMinDist(), pDesc->GetAttnMaxDist());
	m_spSoundContext->Voice_Play(hVoice);
	return hVoice;
}

// Creates the voice but leaves the attenuation and Voice_Play to the caller. The context and
// _pDesc must not be null; a negative wave gives -1.
int CWorld_ClientCore::Sound_CreateVoice3D(CSC_SFXDesc* _pDesc, int _iWave, int _iChannel, const CVec3Dfp32& _Pos,
	fp32 _Volume)
{
	const int WaveID = (_iWave >= 0) ? _pDesc->GetWaveId(_iWave) : -1;
	if (WaveID < 0)
		return -1;
	const fp32 Volume = RandomVolume(_pDesc, _Volume);
	const fp32 Pitch = RandomPitch(_pDesc);
	return m_spSoundContext->Voice_Create3D(m_liChannels[_iChannel], WaveID, _pDesc->GetPriority(), Pitch, Volume, _Pos,
		CVec3Dfp32(0.0f, 0.0f, 0.0f), true, true, true);
}

// ---------------------------------------------------------------------------------
// Object sounds
// ---------------------------------------------------------------------------------
CWorld_ClientCore::CObjectSound* CWorld_ClientCore::Sound_GetObjectState(int _iObj)
{
	// Growing the list can move it, so a pointer from an earlier call must not be kept across this
	// one.
	if (_iObj < 0)
		return nullptr;
	if (size_t(_iObj) >= m_lObjectSounds.size())
		m_lObjectSounds.resize(size_t(_iObj) + 1);
	return &m_lObjectSounds[size_t(_iObj)];
}

int CWorld_ClientCore::Sound_UpdateObject(int _iObj)
{
	if (!m_spSoundContext || !Sound_IsReady() || !m_spMapData)
		return 0;
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	CObjectSound* pState = Sound_GetObjectState(_iObj);
	if (!pObj || !pState)
		return 0;
	const CVec3Dfp32 L = m_LastCamera.GetRow(3);
	const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
	int nVoices = 0;
	for (int iSlot = 0; iSlot < CWObject_CoreData::NUMSOUNDS; iSlot++)
	{
		int iWanted = pObj->m_iSound[iSlot];
		CSC_SFXDesc* pDesc = iWanted ? Sound_GetDesc(iWanted) : nullptr;
		if (pDesc)
		{
			const fp32 Range = pDesc->GetAttnMaxDist();
			// Out of range counts as no sound wanted, so the voice is destroyed below and started
			// anew when the listener comes back.
			if ((L - Pos).LengthSqr() > Range * Range)
				iWanted = 0;
		}
		int& hVoice = pState->m_hVoice[iSlot];
		if (iWanted == pState->m_iPlaying[iSlot] && hVoice >= 0)
		{
			m_spSoundContext->Voice_SetOrigin(hVoice, Pos);
			// One tick is 0.05 s, so the move of one tick times 20 is a velocity per second: 4
			// units become 80.
			m_spSoundContext->Voice_SetVelocity(hVoice, (Pos - pObj->m_LastPos.GetRow(3)) * 20.0f);
			nVoices++;
			continue;
		}
		if (hVoice >= 0)
			m_spSoundContext->Voice_Destroy(hVoice);
		// Also reached when an earlier creation failed, as the handle is then negative; the sound
		// is thus tried again on each update.
		hVoice = -1;
		pState->m_iPlaying[iSlot] = int16(iWanted);
		if (iWanted && pDesc)
		{
			hVoice = Sound_CreateVoice3D(pDesc, pDesc->GetPlayWaveId(), CHANNEL_OBJECTS, Pos, 1.0f);
			if (hVoice >= 0)
			{
				m_spSoundContext->Voice_SetAttenuation(hVoice, pDesc->GetAttnMinDist(), pDesc->GetAttnMaxDist());
				m_spSoundContext->Voice_Play(hVoice);
				nVoices++;
			}
		}
	}
	return nVoices;
}

void CWorld_ClientCore::Sound_StopObject(int _iObj)
{
	if (!m_spSoundContext || _iObj < 0 || size_t(_iObj) >= m_lObjectSounds.size())
		return;
	CObjectSound& State = m_lObjectSounds[size_t(_iObj)];
	for (int& hVoice : State.m_hVoice)
	{
		if (hVoice >= 0)
			m_spSoundContext->Voice_Destroy(hVoice);
		// m_iPlaying is left alone. The reset handle is enough to make Sound_UpdateObject start
		// the sound again.
		hVoice = -1;
	}
}

void CWorld_ClientCore::Sound_StopAllObjects()
{
	for (size_t i = 0; i < m_lObjectSounds.size(); i++)
		Sound_StopObject(int(i));
}

// ---------------------------------------------------------------------------------
// Sound volumes
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Sound_UpdateVolumes()
{
	if (!m_spSoundContext || !Sound_IsReady() || !m_spMapData || !m_spSoundPool)
		return;
	m_liSoundObj.resize(size_t(std::max(1, m_spSoundPool->GetNumMembers())));
	const int nObj = m_spSoundPool->EnumAll(m_liSoundObj.data(), int(m_liSoundObj.size()));
	// Marks every entry as unused. The loop below clears the mark where an ambient slot is still
	// heard, and the sweep at the end destroys the rest.
	for (CDirectionalSound& Dir : m_lDirectionalSounds)
		Dir.m_Flags |= 1;

	const CVec3Dfp32 L = m_LastCamera.GetRow(3);
	bool bReverbAnswered = false;
	for (int i = 0; i < nObj; i++)
	{
		const int iObj = m_liSoundObj[size_t(i)];
		CWObject_Client* pObj = ClientObject_Get(iObj);
		if (!pObj)
			continue;
		CXR_Model* pModel = m_spMapData->GetResource_Model(pObj->m_iModel[0]);
		CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
		if (!pPhys)
			continue;
		const fp32 R = fp32(uint16(pObj->m_iAnim0));
		const fp32 F = fp32(uint16(pObj->m_iAnim1));
		pPhys->Phys_Init(pObj->m_LinkedPos, nullptr, nullptr);
		CCollisionInfo CInfo;
		// A sphere of radius R around the listener must touch the volume's model. Otherwise the
		// volume is passed over, and its entries stay marked and are destroyed.
		if (!pPhys->Phys_IntersectSphere(m_LastCamera, L, R, MEDIUM_MASK_SOLID, &CInfo))
			continue;

		// The volume's reverb.
		CSC_ReverbParams Reverb;
		CWObject_Message Msg(OBJMSG_GETREVERB);
		Msg.m_pData = &Reverb;
		Msg.m_DataSize = int32(sizeof(Reverb));
		if (Phys_Message_SendToObject(Msg, iObj))
		{
			bReverbAnswered = true;
			if (iObj != g_iActiveReverb)
				m_spSoundContext->SetReverbParams(&Reverb);
			g_iActiveReverb = iObj;
		}

		CVec3Dfp32 n = L - pObj->m_LinkedPos.GetRow(3);
		const fp32 nLen = n.Length();
		if (nLen > 0.0f)
			n = n * (1.0f / nLen);
		for (int iSlot = 0; iSlot < NUM_AMBIENT_SLOTS; iSlot++)
		{
			const int iSound = pObj->m_Data[2 * iSlot];
			if (!iSound)
				continue;
			const uint32 Packed = uint32(pObj->m_Data[2 * iSlot + 1]);
			const CVec3Dfp32 d = UnpackDirection(Packed & 0xFFFFFF);
			const int Percent = int(Packed >> 24);
			fp32 r = (Percent != 100) ? R * fp32(Percent) * 0.01f : R;
			// F is the radius when the listener lies against d, r the one when it lies along d,
			// with a blend between. With R = 400, 50 percent and F = 100, r is 200 for n = d, 100
			// for n = -d and about 171 at right angles, taking d as a unit vector.
			if (F != 0.0f)
				r = F + (-d - n).Length() * 0.5f * (r - F);
			fp32 k = 1.0f;
			// A radius of zero has no fraction to place the voice by; it stays at full.
			if (CInfo.m_bIsValid && r > 0.0f)
			{
				// With R = 400 and r = 200, an m_Time of -300 gives (300 - 200) / 200 = 0.5. Only
				// the upper end is limited; a negative k moves the voice still farther away.
				k = (-CInfo.m_Time - fp32(int(R - r))) / r;
				if (k > 1.0f)
					k = 1.0f;
			}

			CDirectionalSound* pEntry = nullptr;
			for (CDirectionalSound& Dir : m_lDirectionalSounds)
				if (Dir.m_iObject == iObj && Dir.m_iSlot == iSlot)
					pEntry = &Dir;
			if (!pEntry)
			{
				CSC_SFXDesc* pDesc = Sound_GetDesc(iSound);
				const int hVoice = pDesc ? Sound_CreateVoice3D(pDesc, pDesc->GetPlayWaveId(), CHANNEL_OBJECTS, L - d * 256.0f, 1.0f) : -1;
				if (hVoice < 0)
					continue;
				m_spSoundContext->Voice_SetAttenuation(hVoice, 128.0f, 240.0f);
				m_spSoundContext->Voice_Play(hVoice);
				CDirectionalSound Dir;
				Dir.m_iObject = iObj;
				Dir.m_iSlot = uint8(iSlot);
				Dir.m_hVoice = hVoice;
				m_lDirectionalSounds.push_back(Dir);
				pEntry = &m_lDirectionalSounds.back();
			}
			pEntry->m_Flags &= ~1;
			// The fade is made by distance: k = 1 puts the voice about 128 units away, the near
			// attenuation distance, k = 0.5 about 192, and k = 0 about 256, past the far distance
			// of 240.
			m_spSoundContext->Voice_SetOrigin(pEntry->m_hVoice, L - d * 128.0f - d * ((1.0f - k) * 128.0f));
		}
	}

	// -1 stands for the default reverb, so it is set only once after the last volume is left.
	if (!bReverbAnswered && g_iActiveReverb != -1)
	{
		CSC_ReverbParams Default;
		Default.SetDefault();
		m_spSoundContext->SetReverbParams(&Default);
		g_iActiveReverb = -1;
	}

	// erase moves the next entry to i, so i advances only when nothing was removed.
	for (size_t i = 0; i < m_lDirectionalSounds.size();)
	{
		if (m_lDirectionalSounds[i].m_Flags & 1)
		{
			if (m_lDirectionalSounds[i].m_hVoice >= 0)
				m_spSoundContext->Voice_Destroy(m_lDirectionalSounds[i].m_hVoice);
			m_lDirectionalSounds.erase(m_lDirectionalSounds.begin() + std::ptrdiff_t(i));
		}
		else
			i++;
	}
}

// Runs at the end of Render, so the listener takes the camera of the frame just drawn; the next
// sound update measures from the same matrix.
void CWorld_ClientCore::Render_PlaceListener()
{
	if (!m_spSoundContext)
		return;
	m_bListenerPlaced = true;
	m_spSoundContext->Listen_SetDistanceFactor(0.03125f);
	m_spSoundContext->Listen_SetMatrix(m_LastCamera);
}
