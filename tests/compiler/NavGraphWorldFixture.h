// A world model of box brushes classified into a navigation grid the way the world
// compiler classifies model 0 (the BSP-model tracer object, CXR_BSP_Model::BuildNavGrid
// over the model's bound at 8-unit cells), the grid compiled, written as a world file's
// "NAVIGATIONGRID" directory and read back with the engine's reader, and a
// block-navigation service over it: what the navigation-graph builder runs on.
#ifndef NAVGRAPHWORLDFIXTURE_H
#define NAVGRAPHWORLDFIXTURE_H

#include "TracerFixture.h"

#include "LogCapture.h"
#include "MDataFile.h"
#include "MFile.h"
#include "WBlockNav.h"
#include "XRBlockNav.h"

#include <vector>

namespace NNavGraphWorld
{
class CClassifiedWorld
{
public:
	TPtr<CXR_BSP_Model> m_spModel;
	TPtr<CZdk_Tracer> m_spTracer;
	CBox3Dfp32 m_Bound;
	TPtr<CXR_BlockNav_GridBuilder> m_spBuilt; // the last classification
	TPtr<CXR_BlockNav_Grid> m_spGrid;         // the grid as the engine reads it
	TPtr<CWorld_BlockNav_Impl> m_spNav;

	explicit CClassifiedWorld(TPtr<CXR_BSP_Model> _spModel) : m_spModel(_spModel)
	{
		NTestSupport::CLogCapture Log;
		m_spTracer = new CZdk_Tracer;
		m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_spModel)), NTracerTest::Translation(0, 0, 0));
		m_spTracer->SetTransform(NTracerTest::Translation(0, 0, 0));
		m_spTracer->InitBounds();
		for (int i = 0; i < 3; i++)
		{
			m_Bound.m_Min.k[i] = fp32(m_spModel->m_BoundBox.m_Min.k[i]);
			m_Bound.m_Max.k[i] = fp32(m_spModel->m_BoundBox.m_Max.k[i]);
		}
		Classify();
		MakeService();
	}
	// The classification of the compile's grid step.
	void Classify()
	{
		NTestSupport::CLogCapture Log;
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder;
		spPass1->Create(m_Bound, 8.0f);
		m_spModel->BuildNavGrid(m_spBuilt, m_spTracer, spPass1);
	}
	// The stored grid read back, and a service over it without a world server.
	void MakeService()
	{
		m_spBuilt->Compile();
		TList_Vector<uint8> lBytes;
		{
			TPtr<CCFile> spFile = new CCFile;
			spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
			CDataFile DFile;
			DFile.Create(spFile, 3);
			DFile.BeginEntry("NAVIGATIONGRID");
			DFile.EndEntry(0);
			DFile.BeginSubDir();
			m_spBuilt->Write(&DFile);
			DFile.EndSubDir();
			DFile.Close();
		}
		std::vector<uint8> lCopy(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		m_spGrid = new CXR_BlockNav_Grid;
		if (DFile.GetNext("NAVIGATIONGRID") && DFile.GetSubDir())
			m_spGrid->Read(&DFile);
		DFile.Close();
		m_spGrid->Create(64);
		m_spNav = new CWorld_BlockNav_Impl;
		m_spNav->Create(nullptr, m_spGrid, 2);
	}
	// The cell of a world position (-1, -1, -1 outside).
	TVector3Int16 Cell(const CVec3Dfp32& _Pos)
	{
		TVector3Int16 c;
		m_spNav->GetGridPos(c, _Pos);
		return c;
	}
	// The number of cells a standard body may stand on (ground below, the body fits).
	int64 CountWalkable()
	{
		TVector3Int16 Dim;
		m_spNav->GetGridDimensions(Dim);
		int64 n = 0;
		for (int z = 0; z < Dim.z - 4; z++)
			for (int y = 1; y < Dim.y - 1; y++)
				for (int x = 1; x < Dim.x - 1; x++)
				{
					const TVector3Int16 c {int16(x), int16(y), int16(z)};
					n += m_spNav->IsOnGroundImpl(c, 1) && m_spNav->IsTraversableImpl(c, 1, 4, 0, 0, 0);
				}
		return n;
	}
};
} // namespace NNavGraphWorld

#endif
