// What the two particle models' tests share: an owner whose model instance carries an
// inverse matrix, for the bounds that see the world's pull in the owner's space.
#ifndef PARTICLETESTSUPPORT_H
#define PARTICLETESTSUPPORT_H

#include "ModelHistory.h"
#include "XRAnimState.h"

namespace NParticleTest
{
// An animation state whose model instance holds, as the owner's inverse, a quarter turn
// about x.
inline CXR_AnimStateRec OwnerTurnedAboutX()
{
	CModelData* pData = new CModelData;
	TPtr<CXR_ModelInstance> spData(pData);
	pData->m_bHasData = 1;
	pData->m_InvMatrix.Unit();
	pData->m_InvMatrix.k[1][1] = 0;
	pData->m_InvMatrix.k[1][2] = 1;
	pData->m_InvMatrix.k[2][1] = -1;
	pData->m_InvMatrix.k[2][2] = 0;
	CXR_AnimStateRec A(0.0f, 0, 0, nullptr);
	A.m_spModelInstance = spData;
	return A;
}
} // namespace NParticleTest

#endif
