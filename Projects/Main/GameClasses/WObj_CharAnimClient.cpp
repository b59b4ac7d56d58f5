// The character's animation on the client and for the queries of the server: its
// animation layers, the skeleton evaluated for a moment (once per moment, however
// often it is drawn), the head and spine turned towards what the character looks at,
// the look target picked each refresh, and the per-frame client effects.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Client/WClientClass.h"
#include "MRTC_CallGraph.h"
#include "Sound/MSoundContext.h"
#include "XRAnimState.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>

namespace
{
enum
{
	LAYER_BUFFER = 32,     // room for the graph to report more than the character takes
	// These are node indices of the skeleton, used directly on the bone matrices. A model whose
	// nodes are numbered differently would have the wrong bones turned.
	BONE_SPINE1 = 8,
	BONE_SPINE2 = 9,
	BONE_NECK = 10,
	BONE_HEAD = 11,
	BONE_ARM_R = 12,
	BONE_ARM_L = 16,
};

fp32 WrapTurn(fp32 _a)
{
	// Infinity and NaN become 0 so that they cannot spread through the blended angles into the
	// matrices.
	if (!std::isfinite(_a))
		return 0.0f;
	// Subtracts the nearest whole turn: 0.75 becomes -0.25, and 0.5 becomes -0.5. The result lies
	// from -0.5 up to but not including 0.5, and the last test keeps that true after rounding.
	fp32 r = _a - std::floor(_a + 0.5f);
	return (r >= 0.5f) ? r - 1.0f : r;
}

// The shortest-path blend of two angle triples in turns, each wrapped into -0.5..0.5.
CVec3Dfp32 LerpAngles(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _t)
{
	CVec3Dfp32 r;
	// The difference is wrapped before it is scaled, which picks the short way round. From 0.4 to
	// -0.4 the difference of -0.8 becomes 0.2, so half way is 0.5, wrapped to -0.5.
	for (int i = 0; i < 3; i++)
		r.k[i] = WrapTurn(_a.k[i] + WrapTurn(_b.k[i] - _a.k[i]) * _t);
	return r;
}

CQuatfp32 Identity()
{
	CQuatfp32 q;
	q.Unit();
	return q;
}

// Gives the share _t of a rotation by blending from no rotation towards it.
CQuatfp32 NLerpFromIdentity(const CQuatfp32& _q, fp32 _t)
{
	CQuatfp32 r;
	Identity().Lerp(_q, _t, r);
	return r;
}

// B = matrix(R) x B: the rotation in the bone's own frame, the translation kept.
void TurnBone(CXR_SkeletonInstance* _pInst, int _iBone, const CQuatfp32& _R)
{
	// A skeleton with fewer bones skips the turn, so callers need not test each index. Indices are
	// expected to be 0 or more.
	if (!_pInst || _iBone >= _pInst->m_nBoneTransform)
		return;
	CMat4Dfp32 M;
	// M has a rotation and no translation, and stands on the left of the product, which keeps the
	// bone's own translation. Only this one matrix changes: bones below it do not follow unless
	// they are turned or rebuilt too.
	M.Unit();
	_R.CreateMatrix3x3(M);
	CMat4Dfp32 Res;
	M.Multiply(_pInst->m_pBoneTransform[_iBone], Res);
	_pInst->m_pBoneTransform[_iBone] = Res;
}

// After a bone's final matrix has been changed, the final matrices of everything below
// it are evaluated again from their local matrices, so the subtree follows the bone.
void RebuildBelow(CXR_Skeleton* _pSkel, CXR_SkeletonInstance* _pInst, int _iNode)
{
	if (!_pSkel || !_pInst || _iNode < 0 || _iNode >= _pSkel->m_lNodes.Len() || _iNode >= _pInst->m_nBoneTransform)
		return;
	const CXR_SkeletonNode& Node = _pSkel->m_lNodes[_iNode];
	// A copy, because the evaluation below writes into the same array of matrices.
	const CMat4Dfp32 Parent = _pInst->m_pBoneTransform[_iNode];
	for (int i = 0; i < Node.m_nChildren; i++)
	{
		// The children of a node are a consecutive run in m_liNodes. An index outside that table
		// ends the loop.
		const int ii = Node.m_iiNodeChildren + i;
		if (ii < 0 || ii >= _pSkel->m_liNodes.Len())
			break;
		const int iChild = _pSkel->m_liNodes[ii];
		// Node 0 is refused as a child, so the recursion cannot start again from the root. The
		// child also needs a local matrix in the instance, as that is what it is evaluated from.
		if (iChild > 0 && iChild < _pSkel->m_lNodes.Len() && iChild < _pInst->m_lBoneLocalPos.Len())
			_pSkel->EvalNode_r(iChild, Parent, _pInst);
	}
}

CMat4Dfp32 Upright(const CMat4Dfp32& _Pos)
{
	// Copying first keeps the translation; the three rows set below replace the rotation by one
	// that has the same heading and no pitch or roll.
	CMat4Dfp32 M = _Pos;
	const CVec3Dfp32 z(0.0f, 0.0f, 1.0f);
	CVec3Dfp32 y;
	z.CrossProduct(_Pos.GetRow(0), y);
	// A forward row that points straight up or down has no heading, and its cross product is about
	// zero. The fixed side axis avoids normalising it and gives the forward axis (1, 0, 0).
	if (y.Length() < 0.0001f)
		y = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	y.Normalize();
	CVec3Dfp32 x;
	// y and z are at right angles and of unit length, so x needs no normalising.
	y.CrossProduct(z, x);
	M.SetRow(0, x);
	M.SetRow(1, y);
	M.SetRow(2, z);
	return M;
}
} // namespace

void CWObject_Character::Char_CheckAnimLayerCount(int _nLayers)
{
	// OnGetAnimState collects into a buffer of LAYER_BUFFER entries, so too large a count can be
	// seen and reported here. The exception leaves the skeleton cache marked invalid.
	if (_nLayers > MAXANIMLAYERS)
		throw CCException(nullptr, "CWObject_Character::OnGetAnimState",
			CStr("Line %d, %s", __LINE__, "Projects/Main/GameClasses/WObj_CharAnim").Str(),
			CStr("Layer array overflow. (%d)", _nLayers).Str(), 0);
}

int CWObject_Character::Char_GetAnimLayers(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld,
	CXR_AnimLayer* _pLayers, int _Capacity, fp32 _TimeOffset)
{
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD || !_pLayers || _Capacity <= 0)
		return 0;
	// The offset is added in game time, before scaling, so a slowed character also looks ahead by
	// a scaled amount.
	const CFixedTime Time = pCD->GetScaledTime(pCD->m_GameTime + CFixedTime(_TimeOffset));
	CWAGI_Context Context(_pChar, _pWorld, Time, 0.05f * pCD->m_TimeScale.m_Scale);
	Context.m_bFlag = uint8((pCD->m_PlayerFlags & 0x1) ? 1 : 0);
	// n goes in as the room in the array and comes back as the number of layers written.
	int n = _Capacity;
	pCD->m_AnimGraph.GetAnimLayers(Context, _pLayers, n);
	return n;
}

CQuatfp32 CWObject_Character::Char_GetHeadLookRotation(CWO_Character_ClientData* _pCD, const CMat4Dfp32& _Upright,
	fp32 _IPFrac, int _LookMode)
{
	// The two shares multiply: with a frame fraction of 0.5 and a blend of 0.4 the look is moved
	// 0.2 of the way to the target angles.
	CVec3Dfp32 a = LerpAngles(_pCD->m_LookAngles, _pCD->m_TargetLookAngles, _IPFrac * _pCD->m_POIBlend);
	if (_LookMode == 1)
	{
		// In mode 1 the second angle is enlarged by a fifth, and the third is taken from the body,
		// so the look adds no roll of its own.
		a.k[1] *= 1.2f;
		a.k[2] = Char_GetAnglesFromMatrix(_Upright).k[2];
	}
	CMat4Dfp32 Look;
	Look.Unit();
	a.CreateMatrixFromAngles(0, Look);
	CMat4Dfp32 Inv, Rel;
	CMat4Dfp32 Up = _Upright;
	// The translation is removed so that the inverse is a pure rotation. Rel is then the look
	// relative to the body, the form in which TurnBone can apply it.
	Up.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Up.InverseOrthogonal(Inv);
	Look.Multiply3x3(Inv, Rel);
	CQuatfp32 Q;
	Q.CreateFromMatrix(Rel);
	Q.Normalize();
	return Q;
}

void CWObject_Character::Char_ApplyHeadLook(CXR_SkeletonInstance* _pInst, const CQuatfp32& _Q, int _LookMode)
{
	// The rotation is shared out: a quarter to each of the two spine bones, then the remaining
	// half is split between neck and head. A turn of 40 degrees gives about 10 to each of the
	// four.
	const CQuatfp32 R1 = NLerpFromIdentity(_Q, 0.25f);
	CQuatfp32 HalfInv = NLerpFromIdentity(_Q, 0.5f);
	HalfInv.Inverse();
	CQuatfp32 Rest;
	_Q.Multiply(HalfInv, Rest);
	const CQuatfp32 R2 = NLerpFromIdentity(Rest, 0.5f);
	if (_LookMode == 1)
	{
		// TurnBone does not carry a turn over to other bones, so the arms are turned here
		// themselves, by half the rotation, as much as both spine shares together.
		const CQuatfp32 R3 = NLerpFromIdentity(_Q, 0.5f);
		TurnBone(_pInst, BONE_NECK, R2);
		TurnBone(_pInst, BONE_HEAD, R2);
		TurnBone(_pInst, BONE_SPINE2, R1);
		TurnBone(_pInst, BONE_SPINE1, R1);
		TurnBone(_pInst, BONE_ARM_L, R3);
		TurnBone(_pInst, BONE_ARM_R, R3);
	}
	else
	{
		TurnBone(_pInst, BONE_SPINE2, R1);
		TurnBone(_pInst, BONE_SPINE1, R1);
		TurnBone(_pInst, BONE_NECK, R2);
		TurnBone(_pInst, BONE_HEAD, R2);
	}
}

bool CWObject_Character::OnGetAnimState(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, const CMat4Dfp32& _Pos,
	fp32 _IPFrac, CXR_AnimStateRec* _pAnimState, void*, int _Flags)
{
	(void)_Flags;
	// The order matters: the record is filled before the cache test so that a cached call also
	// returns the skeleton, and the look is applied after the evaluation because it changes the
	// finished matrices.
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pAnimState)
		return false;
	// 1. The moment and the upright body.
	const CFixedTime Scaled = pCD->GetScaledTime(pCD->m_GameTime);
	const CWAGI_Context Context(_pObj, _pWorld, Scaled, 0.05f * pCD->m_TimeScale.m_Scale);
	CMat4Dfp32 Mat = Upright(_Pos);
	// 2. Step smoothing: lower after a step up, rising smoothly.
	const fp32 Step = pCD->m_StepOffset[0] + (pCD->m_StepOffset[1] - pCD->m_StepOffset[0]) * _IPFrac;
	// Offsets of -8 and -2.4 at fraction 0.5 lower the body by 5.2. A value that is not finite is
	// left out, as it would spoil every bone.
	if (std::isfinite(Step))
		Mat.k[3][2] += Step;

	// 3. The state record.
	CXR_SkeletonInstance* pInst = GetSkeletonInstance(_pObj);
	_pAnimState->m_pSkeletonInst = pInst;
	_pAnimState->m_AnimTime0 = Scaled.GetTime();
	_pAnimState->m_iObject = _pObj->m_iObject;

	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
	if (!pInst || !pSkel)
		return false;
	_pAnimState->m_pSkeleton = pSkel;

	// 4. Evaluated once per moment and key.
	const int32 Key0 = _pObj->m_iModel[0];
	const int32 Key1 = pCD->m_GameTick;
	const bool bServerCopy = (pCD->m_PlayerFlags & 0x4) != 0;
	// A hit needs the same scaled time and model, and enough bones in the instance; the game tick
	// counts just when player flag 0x4 is set. The matrices then stay those of the first call for
	// this moment, whatever _Pos and _IPFrac this call brings.
	const bool bCached = pCD->m_bAnimCacheValid && pCD->m_AnimCacheTime == Scaled && pCD->m_AnimCacheKey[0] == Key0 &&
		(!bServerCopy || pCD->m_AnimCacheKey[1] == Key1) && pInst->m_nBoneTransform >= pSkel->m_lNodes.Len();
	if (bCached)
		return true;

	{
		// 5. Evaluation.
		MRTC_ProfileScope Scope("EvalAnim");
		pCD->m_AnimCacheTime = Scaled;
		pCD->m_AnimCacheKey[0] = Key0;
		pCD->m_AnimCacheKey[1] = Key1;
		// Cleared before the work starts because the layer check below can throw. A half-finished
		// skeleton is then evaluated again and not taken from the cache.
		pCD->m_bAnimCacheValid = 0; // valid again only when the evaluation finishes
		CXR_AnimLayer lLayers[LAYER_BUFFER];
		const int nLayers = Char_GetAnimLayers(_pObj, _pWorld, lLayers, LAYER_BUFFER, 0.0f);
		Char_CheckAnimLayerCount(nLayers);
		// The instance grows when the model has more nodes than it has room for and is not shrunk
		// for a smaller one.
		if (pInst->m_nBoneTransform < pSkel->m_lNodes.Len())
			pInst->Create(pSkel->m_lNodes.Len());
		CMat4Dfp32 Base = Mat;
		// Bits 8 to 11 of the control word hold the control mode.
		const int EvalFlags = (((_pObj->m_Data[DATA_CONTROL] >> 8) & 0xF) == CONTROLMODE_ANIMATION) ? 2 : 0;
		pSkel->EvalAnim(lLayers, nLayers, pInst, Base, EvalFlags);
		pCD->m_nAnimEvals++;
	}

	{
		// 6. After the animation.
		MRTC_ProfileScope Scope("PostAnimEffects");
		const int LookMode = pCD->GetStateConstantInt(&Context, 13, 0);
		const int32 Const10 = pCD->GetStateConstantInt(&Context, 10, 0);
		// The four cases exclude each other and the first match wins: first-person arms, the look
		// of a non-player forced by state constant 10, the head placed by the headcap, and last
		// the ordinary look at a point of interest.
		if (pCD->IsInFirstPersonMode(&Context))
		{
			// The arms follow the view: the first bone re-based on the first-person
			// look, taken relative to the upright body (pitch, roll and any heading
			// the body has not turned to), the rotation applied in the bone's frame;
			// then the skeleton below it is rebuilt on the re-based bone.
			if (pInst->m_nBoneTransform > 0)
			{
				const CVec3Dfp32 Look = pCD->m_FPLook;
				// Angles that are not finite leave the evaluated pose untouched.
				if (std::isfinite(Look.k[0]) && std::isfinite(Look.k[1]) && std::isfinite(Look.k[2]))
				{
					CMat4Dfp32 LookMat;
					LookMat.Unit();
					Look.CreateMatrixFromAngles(0, LookMat);
					CMat4Dfp32 Up = Mat, Inv, Rel;
					Up.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
					Up.InverseOrthogonal(Inv);
					LookMat.Multiply3x3(Inv, Rel); // no translation
					CMat4Dfp32 Res;
					Rel.Multiply(pInst->m_pBoneTransform[0], Res);
					pInst->m_pBoneTransform[0] = Res;
					// TurnBone-style changes stop at one bone, but here the whole body has to
					// follow, so everything below bone 0 is evaluated again from its new matrix.
					RebuildBelow(pSkel, pInst, 0);
				}
			}
		}
		else if (pCD->m_iPlayer == -1 && (Const10 & 0xC00))
			Char_ApplyHeadLook(pInst, Char_GetHeadLookRotation(pCD, Mat, _IPFrac, 2), 2);
		else if (pCD->m_HeadcapActive)
		{
			if (pInst->m_nBoneTransform > BONE_HEAD && pSkel->m_lNodes.Len() > BONE_HEAD)
			{
				CMat4Dfp32 Head;
				Head.Unit();
				// The head gets no rotation, and its centre is subtracted first, so transforming
				// the centre by this matrix gives exactly the headcap position.
				Head.SetRow(3, pCD->m_HeadcapPosition.Get() - pSkel->m_lNodes[BONE_HEAD].m_LocalCenter);
				pInst->m_pBoneTransform[BONE_HEAD] = Head;
			}
		}
		else if (!(pCD->m_CharFlags & CHARFLAGS_NOPOI) && LookMode != 0 &&
				 (pCD->m_iLookObject != 0 || std::fabs(pCD->m_POIBlend - 0.4f) > 0.001f))
			Char_ApplyHeadLook(pInst, Char_GetHeadLookRotation(pCD, Mat, _IPFrac, LookMode), LookMode);
	}
	// Set last, when the evaluation and the effects after it have both succeeded.
	pCD->m_bAnimCacheValid = 1;
	return true;
}

void CWObject_Character::Client_Anim(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld,
	CWO_Character_ClientData* _pCD)
{
	if (!_pChar || !_pCD)
		return;
	const CWAGI_Context Context(_pChar, _pWorld, _pCD->GetScaledTime(_pCD->m_GameTime),
		0.05f * _pCD->m_TimeScale.m_Scale);
	const int LookMode = _pCD->GetStateConstantInt(&Context, 13, 0);
	const CVec3Dfp32 Forward = _pChar->m_LinkedPos.GetRow(0);
	CVec3Dfp32 Flat(Forward.k[0], Forward.k[1], 0.0f);
	// A body pointing straight up or down has no flat heading, and a fixed one avoids normalising
	// a zero vector.
	if (Flat.Length() < 0.0001f)
		Flat = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	Flat.Normalize();

	// 1-2. The point to look at.
	bool bHavePoint = false;
	CVec3Dfp32 Point;
	const int iTarget = _pCD->m_iTarget;
	CWObject_CoreData* pTarget = (iTarget > 0 && _pWorld) ? _pWorld->Object_GetCD(iTarget) : nullptr;
	// A target goes before a point of interest. It is marked as -254 in m_iPOIObject, which the
	// steps below compare as the look object. Targets under animation physics are passed over.
	if (pTarget && !(pTarget->m_ClientFlags & CLIENTFLAGS_ANIMPHYS))
	{
		Point = Char_GetLookPoint(_pChar, _pCD, pTarget, LookMode);
		bHavePoint = true;
		_pCD->m_iPOIObject = -254;
	}
	else if (LookMode != 1)
	{
		// -255 stands for a fixed position, and a positive value is an object whose current
		// position is followed. Other values, or an object that no longer exists, give no point.
		const int iPOI = _pCD->m_iPOIObject;
		if (iPOI == -255)
		{
			Point = _pCD->m_POIPosition;
			bHavePoint = true;
		}
		else if (iPOI > 0 && _pWorld)
		{
			if (CWObject_CoreData* pPOI = _pWorld->Object_GetCD(iPOI))
			{
				Point = pPOI->m_LinkedPos.GetRow(3);
				bHavePoint = true;
			}
		}
	}

	// 3-4. The direction.
	CVec3Dfp32 Dir = Flat;
	fp32 Blend = _pCD->m_POIBlend;
	if (LookMode != 0 && bHavePoint)
	{
		const int iNew = _pCD->m_iPOIObject;
		// A new look object restarts the blend low, so the head starts turning slowly instead of
		// jumping.
		if (iNew != _pCD->m_iLookObject)
			Blend = 0.05f;
		CVec3Dfp32 ToPoint;
		fp32 Distance = 0.0f;
		// The check also fills ToPoint and Distance, so the direction is valid only after it has
		// succeeded. If it fails, Dir remains the body's heading.
		if (IsValidPointOfInterest(_pChar, Point, ToPoint, Distance))
		{
			Dir = ToPoint;
			_pCD->m_iLookObject = iNew;
		}
		else
		{
			CMat4Dfp32 Cur;
			Cur.Unit();
			_pCD->m_LookAngles.CreateMatrixFromAngles(0, Cur);
			// The row of the current look is compared with the heading. Below -0.299 the head is
			// turned more than about 107 degrees away and comes back quickly with 0.35; otherwise
			// losing a look object restarts the blend slowly at 0.05.
			if (Cur.GetRow(0).Dot(Flat) < -0.299f)
				Blend = 0.35f;
			else if (_pCD->m_iLookObject != 0)
				Blend = 0.05f;
			_pCD->m_iLookObject = 0;
		}
	}
	else
	{
		if (_pCD->m_iLookObject != 0)
			Blend = 0.05f;
		_pCD->m_iLookObject = 0;
	}

	// 5-6. The angles, the mode and the blend.
	const CVec3Dfp32 NewAngles = Char_GetAnglesFromDir(Dir);
	_pCD->m_LookMode = uint8(LookMode);
	// Each refresh closes 15 % of the gap to 0.4, so 0.05 becomes 0.1025. This is the resting
	// value that OnGetAnimState compares with to see whether the head is still returning.
	Blend += (0.4f - Blend) * 0.15f;
	if (Blend != _pCD->m_POIBlend.Get())
		_pCD->m_POIBlend = Blend;
	// The value -253 takes the new angles at once, without blending.
	if (_pCD->m_iPOIObject == -253)
		_pCD->m_LookAngles = NewAngles;
	else
		_pCD->m_LookAngles = LerpAngles(_pCD->m_LookAngles, NewAngles, _pCD->m_POIBlend);
	// The unblended goal is kept next to the smoothed angles, so Char_GetHeadLookRotation can move
	// on between the two within a frame.
	_pCD->m_TargetLookAngles = NewAngles;
}

CVec3Dfp32 CWObject_Character::Char_GetLookPoint(CWObject_CoreData* _pChar, CWO_Character_ClientData* _pCD,
	CWObject_CoreData* _pTarget)
{
	// Mode 0 leaves out the look heights, which are added in mode 1.
	return Char_GetLookPoint(_pChar, _pCD, _pTarget, 0);
}

fp32 CWObject_Character::Char_GetLookHeight(CWO_Character_ClientData* _pCD)
{
	if (!_pCD)
		return 0.0f;
	const fp32 h = _pCD->m_LookBlend[0];
	return std::isfinite(h) ? h : 0.0f;
}

CVec3Dfp32 CWObject_Character::Char_GetLookPoint(CWObject_CoreData* _pChar, CWO_Character_ClientData* _pCD,
	CWObject_CoreData* _pTarget, int _LookMode)
{
	CWO_Character_ClientData* pTCD = GetClientData(_pTarget);
	const fp32 OwnH = _pCD ? 2.0f * fp32(_pCD->m_PhysHeight.Get()) : 0.0f;
	fp32 h = pTCD ? 2.0f * fp32(pTCD->m_PhysHeight.Get()) : 0.0f;
	// Look mode 1 (the upper body follows the look) aims by both graphs' look heights.
	if (_LookMode == 1)
	{
		// The heights are multiplied, so the extra is 0 as soon as one of the two has none.
		const fp32 Extra = Char_GetLookHeight(_pCD) * Char_GetLookHeight(pTCD);
		if (std::isfinite(Extra))
			h += Extra;
	}
	if (h > OwnH)
		h = OwnH + std::max(h - OwnH - 32.0f, 0.0f);
	(void)_pChar;
	// _pTarget is read without a test, so the caller has to make sure that it exists.
	return _pTarget->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, h);
}

void CWObject_Character::Char_EvolveClientEffects(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD)
		return;
	// 1. Item sub-models by the mask.
	const uint8 Mask = pCD->m_ItemModelMask;
	if (pCD->m_Item0_Flags & 0x8)
		for (int i = 0; i < 4; i++)
			pCD->m_Item0_Model.Edit().SetShowValue(2 + i, (Mask >> i) & 1);
	if (pCD->m_Item1_Flags & 0x8)
		for (int i = 0; i < 4; i++)
			pCD->m_Item1_Model.Edit().SetShowValue(2 + i, (Mask >> (4 + i)) & 1);

	const bool bNoclip = (_pObj->m_ClientFlags & CLIENTFLAGS_NOCLIP) != 0;
	// 2. The local player's step smoothing and landing recovery.
	if (_pWClient && _pObj->m_iObject == _pWClient->Player_GetLocalObject())
	{
		MRTC_ProfileScope Scope("LocalPlayer");
		// The old offset is saved before it shrinks, because OnGetAnimState interpolates from
		// entry 0 to entry 1. An offset of -8 leaves the pair -8 and -2.4.
		pCD->m_StepOffset[0] = pCD->m_StepOffset[1];
		pCD->m_StepOffset[1] = 0.3f * pCD->m_StepOffset[1];
		const bool bFlyer = (pCD->m_CharFlags & CHARFLAGS_FLYER) != 0;
		if (!bFlyer && Char_IsAlive(_pObj) && !bNoclip)
			pCD->m_LandingImpact = std::min(0.0f, pCD->m_LandingImpact + 2.0f);
	}
	// 3. Demo smoothing of a noclip camera while a demo plays.
	if (bNoclip && _pWClient && _pWClient->GetMode() == 2)
	{
		CQuatfp32 Rot;
		Rot.CreateFromMatrix(_pObj->m_LinkedPos);
		const CVec3Dfp32 Pos = _pObj->m_LinkedPos.GetRow(3);
		if (!pCD->m_bDemoFilterInit)
		{
			// The first call takes the camera as it is, as there is no earlier value to smooth
			// from.
			pCD->m_DemoRot = Rot;
			pCD->m_DemoPos = Pos;
			pCD->m_bDemoFilterInit = 1;
		}
		else
		{
			CRegistry* pReg = _pWClient->GetUserRegistry();
			const fp32 RotRate = pReg ? pReg->GetValuef("DEMOFILTERROT", 128.0f) : 128.0f;
			const fp32 MoveRate = pReg ? pReg->GetValuef("DEMOFILTERMOVE", 128.0f) : 128.0f;
			// The share moved per call is 8 divided by the rate: the default of 128 gives 0.0625,
			// and a rate of 8 or less gives 1, which means no smoothing. The inner limit of 1
			// prevents a division by zero.
			const fp32 tr = std::min(1.0f, std::max(0.0f, 1.0f / std::max(1.0f, RotRate) * 8.0f));
			const fp32 tm = std::min(1.0f, std::max(0.0f, 1.0f / std::max(1.0f, MoveRate) * 8.0f));
			CQuatfp32 Out;
			pCD->m_DemoRot.Lerp(Rot, tr, Out);
			pCD->m_DemoRot = Out;
			pCD->m_DemoPos = pCD->m_DemoPos + (Pos - pCD->m_DemoPos) * tm;
		}
	}
	// 5. The items' animation at the current tick, without a frame fraction.
	{
		MRTC_ProfileScope Scope("RefreshItemAnimation");
		// The frame time is set to 0 just for the two refreshes and must be put back afterwards,
		// as it is shared state of the character.
		const fp32 Frame = pCD->m_FrameTime;
		pCD->m_FrameTime = 0.0f;
		pCD->m_Item0_Model.Edit().Refresh(_pObj, _pWClient, pCD->m_GameTick);
		pCD->m_Item1_Model.Edit().Refresh(_pObj, _pWClient, pCD->m_GameTick);
		pCD->m_FrameTime = Frame;
	}
	// 6. A speech voice that has ended is forgotten.
	if (!(pCD->m_PlayerFlags & 0x1) && pCD->m_hSpeechVoice != 0)
	{
		MRTC_ProfileScope Scope("Speech");
		CSoundContext* pSC = _pWClient ? static_cast<CWorld_ClientCore*>(_pWClient)->Sound_GetSoundContext() : nullptr;
		// Without a sound context nothing can be asked, so the voice is kept for a later call.
		if (pSC && !pSC->Voice_IsPlaying(pCD->m_hSpeechVoice))
			pCD->m_hSpeechVoice = 0;
	}
}

// ---------------------------------------------------------------------------------
// Joint, attach point and item matrices of the evaluated skeleton
// ---------------------------------------------------------------------------------
bool CWObject_Character::Char_GetJointMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iJoint,
	int _iAttach, fp32 _TimeArg, CMat4Dfp32& _Out)
{
	CMapData* pMapData = (_pObj && _pWorld) ? _pWorld->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
	// The time argument goes into the skeleton evaluation as its frame fraction, so values that
	// are not finite are refused first.
	if (!pSkel || !std::isfinite(_TimeArg))
		return false;
	CXR_AnimStateRec State;
	// Evaluates the skeleton if this moment is not cached yet, so a query can be the call that
	// fixes the pose for the moment.
	if (!OnGetAnimState(_pObj, _pWorld, _pObj->m_LinkedPos, _TimeArg, &State, nullptr, 0))
		return false;
	CXR_SkeletonInstance* pInst = State.m_pSkeletonInst;
	if (!pInst || _iJoint < 0 || _iJoint >= pInst->m_nBoneTransform || _iJoint >= pSkel->m_lNodes.Len())
		return false;
	const CMat4Dfp32& Bone = pInst->m_pBoneTransform[_iJoint];
	// Without an attach point the result sits at the bone's centre. An attach index that the
	// skeleton does not know falls back to the origin of the bone's frame.
	CVec3Dfp32 Local = pSkel->m_lNodes[_iJoint].m_LocalCenter;
	if (_iAttach >= 0)
	{
		const CXR_SkeletonAttachPoint* pPoint = pSkel->GetAttachPoint(_iAttach);
		Local = pPoint ? pPoint->m_LocalPos : CVec3Dfp32(0.0f, 0.0f, 0.0f);
	}
	// The rotation is that of the bone, and the translation is replaced by the transformed local
	// point.
	_Out = Bone;
	CVec3Dfp32 Pos;
	Local.MultiplyMatrix(Bone, Pos);
	_Out.SetRow(3, Pos);
	return true;
}

bool CWObject_Character::Char_GetItemMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iHand,
	CMat4Dfp32& _Out)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	// Hand 0 is the first item model and hand 1 the second; any other number is refused.
	if (!pCD || (_iHand != 0 && _iHand != 1))
		return false;
	CAutoVar_AttachModel& Item = (_iHand == 0) ? pCD->m_Item0_Model.Edit() : pCD->m_Item1_Model.Edit();
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	// An item that is not ready has no model here, and the function ends before the skeleton is
	// evaluated.
	CXR_Model* pItemModel = (pMapData && Item.IsReady()) ? pMapData->GetResource_Model(Item.m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
	if (!pSkel || !pItemModel)
		return false;
	CXR_AnimStateRec State;
	// The pose is taken at frame fraction 0, unless the moment has been evaluated already.
	if (!OnGetAnimState(_pObj, _pWorld, _pObj->m_LinkedPos, 0.0f, &State, nullptr, 0) || !State.m_pSkeletonInst)
		return false;
	return Item.GetAttachMatrix(State.m_pSkeletonInst, pSkel, pItemModel, Item.GetRotTrack(), Item.GetAttachPoint(),
		Item.GetAttachAngles(), _Out);
}
