// CWObject_Ext_Model: the timed effect model that every harm-dealing world object of
// the game builds on. A model object (three model slots) that lives for a keyed
// duration, carries up to ten extra models or four colours (bit-inverted in data words
// 0 to 3), two animation attributes and three sounds, and replicates its time scale
// through its own client data. CWObject_Ext_ModelEmitter restarts its animation at
// random.
//
// Server side: keys, the per-tick step and messages, on the world server's thread.
// Client side: the class-static handlers of the record; they read only the client
// copy and its client data. The client data block of an update is outside data: a
// block that does not hold what its mask promises throws CCException and changes
// nothing.
#ifndef WOBJ_EXTMODEL_H
#define WOBJ_EXTMODEL_H

#include "WObjects/WObj_AutoVar.h"
#include "WObjects/WObj_System.h"

class CXR_AnimStateRec;
class CXR_Model;
class CXW_Surface;

enum
{
	OBJMSG_EXTMODEL_TOUCHED = 3,             // param0 the object that touched this one
	OBJMSG_EXTMODEL_HINTGLOW = 0x1105,       // param0 nonzero: hint glow on
	OBJMSG_EXTMODEL_DURATIONFROMMODELS = 0x3007,
	OBJMSG_EXTMODEL_GETRENDERMATRIX = 0x3003, // client: data the output matrix, x of vector 0 the fraction
	OBJMSG_EXTMODEL_GETANIMSTATE = 0x3004,    // client: param0 the slot, data a CExtModelAnimStateQuery
	OBJMSG_CHAR_GETTIMESCALE = 0x1068,        // the owner's time scale x 65535
	OBJMSG_DAMAGE_DESTROY = 0x13E,            // a damage object clears its sounds and goes
};

// Client-flag bits of the effect model.
enum
{
	EXTMODEL_CLIENTFLAGS_HINTGLOW = 0x10000,
	EXTMODEL_CLIENTFLAGS_RANDPERMODEL = 0x20000,
	EXTMODEL_CLIENTFLAGS_ZROT = 0x40000,
	EXTMODEL_CLIENTFLAGS_NOROT = 0x80000,
	EXTMODEL_CLIENTFLAGS_WAITSPAWN = 0x200000,
	EXTMODEL_MAXEXTRAMODELS = 10,
};

// The data of client message 0x3004: the record to fill and the time of the frame.
class CExtModelAnimStateQuery
{
public:
	CXR_AnimStateRec* m_pAnimState;
	fp32 m_Time;
};

class CWObject_Ext_Model : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	// The replicated time scale (dirty bit 0x2, 4 raw little-endian bytes).
	class CClientData : public CReferenceCount, public CAutoVarContainer
	{
	public:
		enum
		{
			DIRTY_TIMESCALE = 0x2,
		};
		fp32 m_TimeScale = 0.0f;

		// Sets the time scale, marking bit 0x2 when it changed.
		void SetTimeScale(fp32 _Scale);
		// Pack, unpack (bounded by the cursor, safe on outside bytes), copy, full mask.
		void AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData) override;
	};

	int32 m_iSoundSpawn;
	int32 m_iSoundLoop0;
	int32 m_iSoundLoop1;
	int32 m_Duration;           // ticks of animation time; -1 unlimited
	uint8 m_bDestroyPending;
	int32 m_DestroyDelay;       // ticks
	fp32 m_MovingSpawnDuration; // seconds; -1 none

	CWObject_Ext_Model();

	void OnEvalKey(const CRegistry* _pKey) override;
	// Spawn sound, loop sounds into the slots, time scale 1. The record form and the
	// plain form (no record) do the same here.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnInitInstance(int, int) override { OnInitInstance_Args(nullptr, 0); }
	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// CWObject's record, then the duration as a little-endian int32. A stream without
	// those 4 bytes throws "Invalid effect model record" and keeps the duration.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;

	// ---- Virtual operations added by the effect model, in slot order ----
	virtual int OnHitObject(int _iObject, CCollisionInfo* _pInfo); // 0
	virtual int OnTouched(int _iObject);                           // 0
	virtual int Launch(const void* _pLaunchRecord);                 // 0
	// Clears both sound slots and destroys the object.
	virtual void OnTimeout();
	// Medium flag 0x20 at the position.
	virtual bool IsInLiquid(const CVec3Dfp32& _Pos);

	// The time scale this object runs at now: the world's, or below 0.99 the living
	// owner's answer to 0x1068 / 65535.
	fp32 GetCurrentTimeScale();
	// Sets the duration (and animation id 2, its 16-bit copy), dirty 0x40.
	void SetDuration(int32 _Ticks);
	// Duration = animation tick + 10 + the 0.05 s steps of the longest model.
	void SetDurationFromModels();
	// Extra model _i (0-9) of a copy: 16-bit index in data words 0 to 4.
	static int GetExtraModel(const CWObject_CoreData* _pObj, int _i);
	static void SetExtraModel(CWObject_CoreData* _pObj, int _i, int _iModel);

	// The client data of an object (server or copy), created on first use ("Unable to
	// create client objects." when that fails).
	static CClientData* GetClientData(CWObject_CoreData* _pObj);

	// ---- Class-static handlers ----
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The base delta, then the client data block when the delta says one follows. Safe
	// on outside bytes: a short block throws "Corrupt client data.".
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	// The same with the client data fetched (after the base delta, which may clear the
	// copy's client objects) through _pfnGetClientData: a subclass with client data of
	// its own passes its getter.
	static int ClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes,
		CClientData* (*_pfnGetClientData)(CWObject_CoreData*));

	// Client helpers used by the family.
	// The copy's matrix for the frame fraction through the class's own 0x3003, then
	// "NoRot" or "ZRot"; false when 0x3003 was not handled.
	static bool GetRenderMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient, CMat4Dfp32& _Mat, fp32 _Fraction);
	static bool GetAnimState(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_AnimStateRec& _State, int _iSlot,
		fp32 _Time);
	static void BuildAnimState(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_AnimStateRec& _State, int _iSlot,
		fp32 _Time);
	// Models 0-2 and the extra models (count from data word 6, at most 10).
	static void RenderModelsDefault(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
		const CMat4Dfp32& _Mat, fp32 _Time);
	// (time scale x frame fraction + animation tick) x 0.05.
	static fp32 GetRenderTime(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// The client's frame fraction (render time x 20).
	static fp32 GetFrameFraction(CWorld_Client* _pWClient);
	// Model of an index on a client, or null.
	static CXR_Model* ClientModel(CWorld_Client* _pWClient, int _iModel);
	// "NoRot": identity rotation rows; "ZRot": row 2 up, rows 0 and 1 completed.
	static void ApplyRenderFlags(uint32 _ClientFlags, CMat4Dfp32& _Mat);
	// The surface named "hintglow" that a render state carries as its surface override
	// (the second of its four surface words): the engine's surface context at the
	// engine's time when _pEngine has one, else the process's "SYSTEM.SURFACECONTEXT";
	// null when neither knows that name.
	static CXW_Surface* GetHintGlowSurface(CXR_Engine* _pEngine);

protected:
	// Moves the client data's dirty mask into bits 16 and up of the object's.
	void TakeClientDataDirty();
	// The base tick is moved by 1 - scale so the animation tick grows by the scale.
	void AdvanceByTimeScale(fp32 _Scale);
};

class CWObject_Ext_ModelEmitter : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_EmitProbability; // per tick
	fp32 m_MinAnimTime;     // ticks

	CWObject_Ext_ModelEmitter();
	// "FREQUENCY" (seconds between restarts on average), "MINDURATION" (seconds).
	void OnEvalKey(const CRegistry* _pKey) override;
	// Restarts the animation at random once it is past the minimum time.
	void OnRefresh() override;
};

#endif
