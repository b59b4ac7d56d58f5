#include "AutoVar_AttachModel.h"

#include "XRModel.h"
#include "XRSkeleton.h"

#include <typeinfo>

CAutoVar_AttachModel::CAutoVar_AttachModel() { Clear(); }
CAutoVar_AttachModel::~CAutoVar_AttachModel() {}

void CAutoVar_AttachModel::Clear()
{
	for (int i = 0; i < NUMSLOTS; i++)
	{
		m_iModel[i] = 0;
		m_iAttachPoint[i] = 0;
		m_ShowValue[i] = 0;
	}
	m_iAttachRotTrack = 0;
	m_iAttachRotTrack_Back = 0;
	m_AttachAngles = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_AttachAngles_Back = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_State = 0;
	m_bEventsShow = 1;
	m_ScrubCurrent = 0.0f;
	m_ScrubRate = 0.0f;
	m_ScrubTarget = 0.0f;
	m_EventCursor = -1.0f;
	m_LastEventTime = 0.0f;
	m_LastSeqToken = -1;
	m_liEntryHandle[0] = -1;
	m_liEntryHandle[1] = -1;
	m_EntryFlags = 0;
	m_iCurrentEntry = 255;
	for (int i = 0; i < 2; i++)
	{
		m_lEntryWeight[i] = 0.0f;
		m_lEntryStartTime[i] = 0.0f;
	}
}

void CAutoVar_AttachModel::SetModel(int _iSlot, int _iModel, int _iAttachPoint)
{
	if (_iSlot < 0 || _iSlot >= NUMSLOTS)
		return;
	m_iModel[_iSlot] = int16(_iModel);
	m_iAttachPoint[_iSlot] = uint8(_iAttachPoint);
}

void CAutoVar_AttachModel::SetMainModel(int _iModel, int _iAttachPoint, int _iRotTrack, const CVec3Dfp32& _Angles)
{
	SetModel(0, _iModel, _iAttachPoint);
	m_iAttachRotTrack = uint8(_iRotTrack);
	m_AttachAngles = _Angles;
}

void CAutoVar_AttachModel::SetShowValue(int _iSlot, int32 _Value)
{
	if (_iSlot >= 0 && _iSlot < NUMSLOTS)
		m_ShowValue[_iSlot] = _Value;
}

void CAutoVar_AttachModel::SetAnimEntry(int _iHandle, fp32 _StartTime, int _Flags)
{
	const int iEntry = (_Flags & 2) ? 0 : 1;
	m_iCurrentEntry = uint8(iEntry);
	m_liEntryHandle[iEntry] = int16(_iHandle);
	m_lEntryStartTime[iEntry] = _StartTime;
	// Bits 0/1 handle, 2/3 start time, 4/5 fades, 6/7 the entry's marker.
	const uint8 Handle = uint8(1 << iEntry), Start = uint8(4 << iEntry), Fade = uint8(16 << iEntry);
	m_EntryFlags &= uint8(~(Handle | Start | Fade | (64 << iEntry)));
	m_EntryFlags |= Handle | Start;
	if (_Flags & 1)
		m_EntryFlags |= Fade;
	if (_Flags & 2)
		m_EntryFlags |= 64;
}

void CAutoVar_AttachModel::Copy(const CAutoVar_AttachModel& _Source)
{
	if (&_Source == this)
		return;
	for (int i = 0; i < NUMSLOTS; i++)
	{
		m_iModel[i] = _Source.m_iModel[i];
		m_iAttachPoint[i] = _Source.m_iAttachPoint[i];
		m_ShowValue[i] = _Source.m_ShowValue[i];

		CXR_ModelInstance* pSource = _Source.m_lspModelInstance[i].Get();
		CXR_ModelInstance* pOwn = m_lspModelInstance[i].Get();
		if (pSource && pSource->IsShareable())
			m_lspModelInstance[i] = pSource;
		else if (!(pOwn && pOwn->IsShareable()))
		{
			if (!pSource)
				m_lspModelInstance[i] = nullptr;
			// The class itself decides, not its registered name: two instance classes
			// that register no name of their own would otherwise count as one, and the
			// state copy would be refused by the instance.
			else if (!pOwn || typeid(*pOwn) != typeid(*pSource))
				m_lspModelInstance[i] = pSource->Duplicate();
			else
				pOwn->CopyFrom(*pSource);
		}
	}
	m_iAttachRotTrack = _Source.m_iAttachRotTrack;
	m_iAttachRotTrack_Back = _Source.m_iAttachRotTrack_Back;
	m_AttachAngles = _Source.m_AttachAngles;
	m_AttachAngles_Back = _Source.m_AttachAngles_Back;
	m_State = _Source.m_State;
	m_bEventsShow = _Source.m_bEventsShow;
	m_ScrubCurrent = _Source.m_ScrubCurrent;
	m_ScrubRate = _Source.m_ScrubRate;
	m_ScrubTarget = _Source.m_ScrubTarget;
	m_EventCursor = _Source.m_EventCursor;
	m_LastSeqToken = _Source.m_LastSeqToken;
	for (int i = 0; i < 2; i++)
	{
		m_liEntryHandle[i] = _Source.m_liEntryHandle[i];
		m_lEntryWeight[i] = _Source.m_lEntryWeight[i];
		m_lEntryStartTime[i] = _Source.m_lEntryStartTime[i];
	}
	m_EntryFlags = _Source.m_EntryFlags;
	m_iCurrentEntry = _Source.m_iCurrentEntry;
	m_spSkeletonInstance = _Source.m_spSkeletonInstance;
}

uint8 CAutoVar_AttachModel::GetRotTrack() const { return m_iAttachRotTrack; }
CVec3Dfp32 CAutoVar_AttachModel::GetAttachAngles() const { return m_AttachAngles; }
uint8 CAutoVar_AttachModel::GetAttachPoint() const { return m_iAttachPoint[0]; }

bool CAutoVar_AttachModel::GetAttachMatrix(const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel,
	CXR_Model* _pItemModel, int _iJoint, int _iAttach, const CVec3Dfp32& _Angles, CMat4Dfp32& _Mat) const
{
	if (!_pSkelInst || !_pSkelInst->m_pBoneTransform || _iJoint < 0 || _iJoint >= _pSkelInst->m_nBoneTransform)
		return false;

	// The item's own rotation, with its handle (attach point 0 of its skeleton) at the
	// origin.
	CMat4Dfp32 L;
	L.Unit();
	L.RotX_x_M(_Angles[0]);
	L.RotY_x_M(_Angles[1]);
	L.RotZ_x_M(_Angles[2]);
	CVec3Dfp32 t(0.0f, 0.0f, 0.0f);
	if (CXR_Skeleton* pItemSkel = _pItemModel ? _pItemModel->GetSkeleton() : nullptr)
		if (const CXR_SkeletonAttachPoint* pHandle = pItemSkel->GetAttachPoint(0))
			t = -pHandle->m_LocalPos;
	CVec3Dfp32 tL;
	t.MultiplyMatrix(L, tL);
	L.SetRow(3, tL);

	// The holder's joint, moved to the attach point on it.
	CMat4Dfp32 J = _pSkelInst->m_pBoneTransform[_iJoint];
	CVec3Dfp32 u(0.0f, 0.0f, 0.0f);
	if (_pSkel)
		if (const CXR_SkeletonAttachPoint* pPoint = _pSkel->GetAttachPoint(_iAttach))
			u = pPoint->m_LocalPos;
	CVec3Dfp32 uJ;
	u.MultiplyMatrix(J, uJ);
	J.SetRow(3, uJ);

	L.Multiply(J, _Mat);
	return true;
}

