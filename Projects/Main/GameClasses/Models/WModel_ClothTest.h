// The cloth test piece: a small rectangular cloth hangs from its owner, swings under
// gravity and spring forces, is pushed out of a moving box and off the ground plane,
// and is drawn double-sided with the texture "RUG_02". Its simulation state lives in a
// CClothContext in the animation state's data slot (one cloth per instance) and
// advances once per rendered frame on the processor clock.
#ifndef WMODEL_CLOTHTEST_H
#define WMODEL_CLOTHTEST_H

#include "MRTC_Str.h"
#include "XRCustomModel.h"
#include "XRLight.h"

#include <vector>

class CClothVertex
{
public:
	int32 m_iFirstLink, m_nLinks, m_iFirstNeighbour, m_nNeighbours;
	CVec3Dfp32 m_Force;
	CVec3Dfp32 m_Velocity;
	fp32 m_lUnused[4]; // 0, 0, 0, 2; no step reads them

	CClothVertex();
};

class CClothLink
{
public:
	int32 m_iOther;
	fp32 m_RestLength;
	fp32 m_SpringLength; // twice the rest length; the forces use this one
	fp32 m_lUnused[2];   // 0.1, 0.025; no step reads them
};

class CClothContext : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_Width, m_Height;
	std::vector<CVec3Dfp32> m_lPositions; // the owner's local space
	std::vector<CVec3Dfp32> m_lNormals;
	std::vector<CVec2Dfp32> m_lTexCoords;
	std::vector<CClothVertex> m_lVertices;
	std::vector<CClothLink> m_lLinks;
	std::vector<int32> m_lNeighbours;  // left, right, up, down per vertex
	std::vector<uint16> m_lStrips;     // indexed-primitive stream
	std::vector<CPlane3Dfp32> m_lPlanes;
	CVec3Dfp32 m_BoxMin, m_BoxMax;
	CVec3Dfp32 m_GravityDir;
	CMat4Dfp32 m_PrevOwner;
	uint8 m_bStarted;

	CClothContext();
	// Builds the 9 x 24 cloth; prints the text. False only when memory runs out.
	virtual bool Create(const char* _pParam);
	void Simulate(fp64 _Time);
	void ClearForces();
	void AddForce(const CVec3Dfp32& _Force);
	void ComputeForces();
	void Integrate();
	void CalcNormals(std::vector<CVec3Dfp32>& _lNormals) const;
	static void NegateNormals(const std::vector<CVec3Dfp32>& _lIn, std::vector<CVec3Dfp32>& _lOut);
	// Every vertex with links moved by _Mat as a point.
	void TransformFree(const CMat4Dfp32& _Mat);
};

class CXR_Model_ClothTest : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	TPtr<CXR_WorldLightState> m_spLightState;

	CXR_Model_ClothTest();
	using CXR_Model_Custom::Create;
	// Keeps the text and makes the light state; no surface or key processing.
	void Create(const char* _pParam) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;

	// The processor clock in seconds.
	static fp64 ClockSeconds();
};

#endif
