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
};

#endif
