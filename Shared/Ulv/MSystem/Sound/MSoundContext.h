// CSoundContext: the engine's sound-output interface. Every consumer of sound talks to
// one object of a class derived from it, registered as "SYSTEM.SOUND" by its creator.
// Channels are indices from Chn_Alloc; voices are handles counted up from 1 (-1 for
// none); waves are the global wave IDs of "SYSTEM.WAVECONTEXT".
//
// A context is created by class name with MCreateSoundContext, which calls Create and
// Init. The packet-stream and file-stream operations have "not supported" bodies here.
#ifndef MSOUNDCONTEXT_H
#define MSOUNDCONTEXT_H

#include "Misc/MConsole.h"
#include "MMath.h"
#include "MDA_ThinArray.h"

class CSC_SFXDesc;
class CSC_ReverbParams;

// Per-wave-ID record of a sound context: one entry per ID of the wave context. The
// wave context clears an ID's state word when that wave changes.
class CSC_WCIDInfo : public CReferenceCount
{
public:
	class CEntry
	{
	public:
		int16 m_Value = -1;
		uint16 m_State = 0;
	};
	TThinArray<CEntry> m_lEntries;

	explicit CSC_WCIDInfo(int _nIDs);
};

class CSoundContext : public CConsoleClient
{
	MRTC_DECLARE;

public:
	operator TPtr<CSoundContext>() { return TPtr<CSoundContext>(this); }

	// The creation text is not used by the interface.
	virtual void Create(CStr _Params);
	virtual void Init(int _nVoices) = 0;
	virtual void KillThreads() = 0;
	virtual CSC_WCIDInfo* GetWCIDInfo() = 0;

	virtual int Chn_Alloc(int _nVoices) = 0;
	virtual void Chn_Free(int _hChn) = 0;
	virtual void Chn_Reserved(int _hChn, int _Value) = 0;
	virtual void Chn_SetVolume(int _hChn, fp32 _Volume) = 0;
	virtual void Chn_Play(int _hChn) = 0;
	virtual void Chn_Pause(int _hChn) = 0;
	virtual void Chn_DestroyVoices(int _hChn) = 0;

	virtual int Voice_Create(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, fp32 _Pan, bool _bLoop,
		bool _bPrefill, bool _bStartPaused) = 0;
	virtual int Voice_Create3D(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, const CVec3Dfp32& _Origin,
		const CVec3Dfp32& _Velocity, bool _bLoop, bool _bPrefill, bool _bStartPaused) = 0;
	virtual void Voice_Destroy(int _hVoice) = 0;
	virtual bool Voice_IsPlaying(int _hVoice) = 0;
	virtual fp32 Voice_GetAmplitude(int _hVoice) = 0;
	virtual fp32 Voice_GetTimeLeft(int _hVoice) = 0;
	virtual fp32 Voice_GetLength(int _hVoice) = 0;
	virtual fp32 SFX_GetLength(CSC_SFXDesc* _pDesc, int _iWave) = 0;
	virtual void Voice_SetPitch(int _hVoice, fp32 _Pitch) = 0;
	virtual void Voice_SetVolume(int _hVoice, fp32 _Volume) = 0;
	virtual void Voice_SetPan(int _hVoice, fp32 _Pan) = 0;
	virtual void Voice_Reserved(int _hVoice, int _Value) = 0;
	virtual void Voice_Play(int _hVoice) = 0;
	virtual void Voice_Pause(int _hVoice) = 0;
	virtual void Voice_SetOrigin(int _hVoice, const CVec3Dfp32& _Origin) = 0;
	virtual void Voice_SetVelocity(int _hVoice, const CVec3Dfp32& _Velocity) = 0;
	virtual void Voice_SetAttenuation(int _hVoice, fp32 _MinDist, fp32 _MaxDist) = 0;
	virtual void Voice_Set3DParams(int _hVoice, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Velocity, fp32 _Volume,
		fp32 _MinDist, fp32 _MaxDist) = 0;

	virtual void Wave_PrecacheFlush() = 0;
	virtual void Wave_PrecacheBegin(int _Value) = 0;
	virtual void Wave_Precache(int _WaveID) = 0;
	virtual void Wave_PrecacheEnd() = 0;

	virtual void Listen_SetDistanceFactor(fp32 _MetresPerUnit) = 0;
	virtual void Listen_SetMatrix(const CMat4Dfp32& _Matrix) = 0;
	virtual void Listen_SetVelocity(const CVec3Dfp32& _Velocity) = 0;
	virtual void SetGlobalPitch(fp32 _Pitch) = 0;
	virtual void SetReverbParams(CSC_ReverbParams* _pParams) = 0;

	// Not supported by the interface: creation answers 0, submission and play false.
	virtual int PacketStream_Create(int _Param0, int _Param1, int _Param2);
	virtual void PacketStream_Destroy(int _hStream);
	virtual bool PacketStream_SubmitPacket(int _hStream, void* _pData, int _Size);
	virtual void PacketStream_SetProperties(int _hStream, fp32 _Param0, fp32 _Param1);
	virtual int Stream_Create();
	virtual void Stream_Destroy(int _hStream);
	virtual bool Stream_Play(int _hStream, CStr& _Name);
	virtual void Stream_SetProperties(int _hStream, fp32 _Param0, fp32 _Param1);

	virtual void DualStream_Play(const char* _pSFX0, const char* _pSFX1, bool _bFade) = 0;
	virtual void DualStream_Stop(bool _bFade) = 0;
	virtual void DualStream_Relation(fp32 _Relation, bool _bFade) = 0;
	virtual void DualStream_Volume(fp32 _Volume) = 0;

	virtual void Refresh() = 0;
	// Null-terminated lines for an on-screen debug view; null without any.
	virtual const char** GetDebugStrings();
};

typedef TPtr<CSoundContext> spCSoundContext;

// Creates an object of the named class, and when it is a sound context calls its
// Create with an empty text and its Init (_nVoices). Null for an unknown class or
// an object that is not a sound context.
spCSoundContext MCreateSoundContext(const char* _pClassName, int _nVoices);

#endif
