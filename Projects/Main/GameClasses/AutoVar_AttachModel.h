// CAutoVar_AttachModel: what an item shows when it is held. Up to six models (slot 0
// the item's main model, slot 1 normally empty, slots 2-5 sub-models), the attach
// point of each, the joint of the holder's skeleton that the item follows (the
// rotation track) and the item's rotation about its own axes, for the hand and for
// the back. Every RPG item fills one from its keys; a character's client data keeps
// one per hand and copies the item's record into it when the item is equipped.
//
// Main thread only. The model instances and the item's skeleton instance are
// reference counted and shared or duplicated as Copy describes.
#ifndef AUTOVAR_ATTACHMODEL_H
#define AUTOVAR_ATTACHMODEL_H

#include "MMath.h"
#include "Mrtc.h"

class CAutoVarCursor;
class CMapData;
class CWObject_CoreData;
class CWorld_PhysState;
class CXR_AnimStateRec;
class CXR_Anim_SequenceData;
class CXR_Engine;
class CXR_Model;
class CXR_ModelInstance;
class CXR_Skeleton;
class CXR_SkeletonInstance;

class CAutoVar_AttachModel
{
public:
	enum
	{
		NUMSLOTS = 6,
		// Bits of the packed form's mask.
		PACK_STATE = 1 << 6,
		PACK_ROTTRACK = 1 << 7,
		PACK_ROTTRACK_BACK = 1 << 8,
		PACK_ANGLES = 1 << 9,
		PACK_ANGLES_BACK = 1 << 10,
		// The packed form is at most 2 + 6 x 3 + 1 + 1 + 1 + 4 + 4 + 1 + 2 x (2 + 4) bytes.
		MAXPACKED = 44,
		OBJMSG_GAME_GETANIMSEQUENCE = 0x89, // to the game object: param0 an animation handle
	};

	int16 m_iModel[NUMSLOTS];         // map-data model of each slot, 0 = none
	uint8 m_iAttachPoint[NUMSLOTS];   // slot 0 the holder's attach point, 1 the back one, 2-5 each sub-model's
	int32 m_ShowValue[NUMSLOTS];      // handed to each slot's model in its animation state
	uint8 m_iAttachRotTrack;          // joint of the holder's skeleton the item follows
	uint8 m_iAttachRotTrack_Back;
	CVec3Dfp32 m_AttachAngles;        // turns about x, y, z
	CVec3Dfp32 m_AttachAngles_Back;
	uint8 m_State;                    // travels with the record; equipping into hand 0 clears it
	uint8 m_bEventsShow;              // while set, visibility events overwrite the show values
	TPtr<CXR_ModelInstance> m_lspModelInstance[NUMSLOTS]; // per slot; not packed
	fp32 m_ScrubCurrent;
	fp32 m_ScrubRate;                 // change per tick
	fp32 m_ScrubTarget;
	fp32 m_EventCursor;               // position of the last animation event taken
	fp32 m_LastEventTime;
	int32 m_LastSeqToken;
	int16 m_liEntryHandle[2];         // animation handle of each entry, -1 none
	uint8 m_EntryFlags;
	uint8 m_iCurrentEntry;            // the entry set last, 255 none
	fp32 m_lEntryWeight[2];
	fp32 m_lEntryStartTime[2];        // seconds
	TPtr<CXR_SkeletonInstance> m_spSkeletonInstance; // the item's own evaluated skeleton

	// Empty instances, then Clear.
	CAutoVar_AttachModel();
	virtual ~CAutoVar_AttachModel();
	// Plain copies share the model and skeleton instances.
	CAutoVar_AttachModel(const CAutoVar_AttachModel& _Other) = default;
	CAutoVar_AttachModel& operator=(const CAutoVar_AttachModel& _Other) = default;

	// Models, attach bytes, show values, tracks, angles, state byte 0, events shown,
	// scrub 0, cursor -1, last token -1, entries unset (handles -1, current 255). The
	// model instances and the skeleton instance are kept.
	void Clear();
	// Slot 0 has a model.
	bool IsReady() const { return m_iModel[0] != 0; }
	// A slot outside 0..5 is ignored.
	void SetModel(int _iSlot, int _iModel, int _iAttachPoint);
	// Slot 0's model and attach point, the rotation track and the attach angles.
	void SetMainModel(int _iModel, int _iAttachPoint, int _iRotTrack, const CVec3Dfp32& _Angles);
	void SetShowValue(int _iSlot, int32 _Value);
	// Animation entry 0 (when _Flags bit 1 is set) or 1 becomes the current one with
	// that handle and start time (seconds); _Flags bit 0 makes it fade in and out.
	void SetAnimEntry(int _iHandle, fp32 _StartTime, int _Flags);
	// Every member but the last event time. Per slot the model instance is shared when
	// the source's may be shared; otherwise, unless this slot's own may be shared, a
	// missing source instance drops this slot's, an own instance of the source's class
	// takes the source's state, and any other case gets a duplicate of the source's.
	void Copy(const CAutoVar_AttachModel& _Source);

	// Scrub toward _Target over _Duration seconds (0 counts as 0.0001): the rate is
	// -100 / (d x 20) per tick downward, else +100 / (d x 20) with the target lowered
	// by 0.001 so that an upward scrub stops just short of it.
	void SetScrubTarget(fp32 _Target, fp32 _Duration);
	// The scrub value at _Time for a model that is drawn at the scrub value: the value
	// of the current tick moved on by the rate for the fraction of the tick, never past
	// the target.
	fp32 GetScrubTime(fp32 _Time) const;

	// ---- Packed form (little-endian, no alignment) ----
	// The mask (slots whose model or attach byte is set, the state byte always, the
	// tracks and angles when not zero), the present slots, the state byte, tracks,
	// angles (Pack32 at length 1.0), the entry flags and the entries the flags name.
	// At most MAXPACKED bytes; the cursor's end bounds what is written ("Write-buffer
	// too small"). _pMapData is not used by the writer.
	void Pack(CAutoVarCursor& _Cursor, CMapData* _pMapData) const;
	// Reads a packed record from a peer (safe on untrusted bytes; the cursor's end
	// bounds them). A slot whose model index changes gets a new instance of the new
	// model from _pMapData (none when the map data has no such model, or there is no
	// map data) and restarts its scrub and events; an absent slot is emptied; tracks
	// and angles whose bits are clear keep their values. Bytes that end inside the
	// record throw "Corrupt client data." before any member changes. In a dry cursor
	// the bytes are only checked.
	void Unpack(CAutoVarCursor& _Cursor, CMapData* _pMapData);
	// The auto-variable forms of the two above, and the comparison by which an
	// assignment decides whether the variable changed (the packed fields).
	void AutoVar_PackValue(CAutoVarCursor& _Cursor, CMapData* _pMapData) const { Pack(_Cursor, _pMapData); }
	void AutoVar_UnpackValue(CAutoVarCursor& _Cursor, CMapData* _pMapData) { Unpack(_Cursor, _pMapData); }
	bool operator==(const CAutoVar_AttachModel& _Other) const;

	// The item's skeleton evaluated for its two animation entries into the state's
	// skeleton instance at _pMatrix (see the source for the weights). The entries'
	// sequences come from the game object of _pWorld (message 0x89 with the handle).
	// A null state or matrix writes a console line and answers false; without slot 0's
	// model false; a model without skeleton true.
	bool DoSkelAnim(CXR_AnimStateRec* _pAnimState, const CMat4Dfp32* _pMatrix, CWorld_PhysState* _pWorld, fp32 _Time);

	// ---- Virtual operations, in slot order ----
	virtual uint8 GetRotTrack() const;
	virtual CVec3Dfp32 GetAttachAngles() const;
	virtual uint8 GetAttachPoint() const;
	// The item's matrix on its holder: L = the rotation by _Angles (x, then y, then z,
	// turns) moved so that attach point 0 of _pItemModel's skeleton comes to the
	// origin; J = bone matrix _iJoint of _pSkelInst moved to attach point _iAttach of
	// the holder's skeleton _pSkel (each offset 0 when the point is missing); _Mat =
	// L x J. False without a skeleton instance or for a joint outside its bones. Any of
	// _pSkel and _pItemModel may be null.
	virtual bool GetAttachMatrix(const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel, CXR_Model* _pItemModel,
		int _iJoint, int _iAttach, const CVec3Dfp32& _Angles, CMat4Dfp32& _Mat) const;
	// Slot 0's model with its animation state on the holder: the attach matrix from
	// the holder's skeleton instance and skeleton (rotation track, slot 0's attach
	// byte, the attach angles) into _Mat, the times by the scrub rule, slot 0's show
	// value and instance; with _bAnimateSkeleton the item's own skeleton is evaluated
	// (DoSkelAnim through _pWorld). False without the model or the matrix.
	virtual bool GetAnimState(CMapData* _pMapData, CWorld_PhysState* _pWorld, fp32 _Time, CXR_AnimStateRec& _State,
		const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel, CXR_Model*& _pModel, CMat4Dfp32& _Mat,
		bool _bAnimateSkeleton);
	// Slots 2-5 whose model exists, at _Mat: scrub-rule times, the skeleton of slot 0's
	// model, render flags 0x203, the attach angles' y and z as the two attributes, the
	// slot's instance, its show value (animation number 0) and _Value (number 1).
	virtual void RenderSubModels(CMapData* _pMapData, CXR_Engine* _pEngine, const CMat4Dfp32& _Mat, fp32 _Time,
		int _Value);
	// GetAnimState (skeleton animated); when it succeeds the main model is drawn with
	// that state, then the sub-models with the value -1.
	virtual void Render(CMapData* _pMapData, CWorld_PhysState* _pWorld, CXR_Engine* _pEngine, fp32 _Time,
		const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel);
	// One tick of the scrub: toward the target by the rate, never past it.
	virtual void AdvanceScrub();
	// The instances of the slots refreshed for holder _pObj in _pWorld: an instance
	// that needs a refresh gets the attach matrix (asked of the holder with
	// OBJSYSMSG_GETANIMSTATE, made once per call) and the slot's show value; the others
	// their no-refresh hook. Stops when the holder gives no skeleton instance or the
	// matrix fails.
	virtual void RefreshModelInstances(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _Tick);
	// AdvanceScrub, then RefreshModelInstances.
	virtual void Refresh(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _Tick);
	// The events of _pSeq since the last call up to _Time for hand _iHand: visibility
	// events set the show values (while events show), the hand's scrub event sets the
	// scrub target; the answer is the last event's second field that is not 0, or -1.
	// Starts again from the beginning for a new token or when time went back more than
	// 0.3 s. -1 without slot 0's model or a sequence.
	virtual int32 OnAnimEvents(int _iHand, CXR_Anim_SequenceData* _pSeq, int32 _SeqToken, fp32 _Time);
	// Restarts scrub and events, then plays the ticks 0, 0.05, ... up to _Time.
	virtual void Replay(int _iHand, CXR_Anim_SequenceData* _pSeq, fp32 _Time);
};

#endif
