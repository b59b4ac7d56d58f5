// Scene texts for the tests of the scene reader, the mesh builder and the primitive
// streams: a parse of inline text into a node tree, a small scene written in the
// exporter's own layout, and the fixture of a converter mesh with a system and a
// recording log.
#ifndef ASEFIXTURE_H
#define ASEFIXTURE_H

#include "XMDConv.h"

#include "LogCapture.h"
#include "MASE.h"
#include "MAX_Scene.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace NAseFixture
{
// The node tree of _Text.
inline spCParamNode Parse(const std::string& _Text)
{
	spCParamNode spRoot = new CParamNode;
	spRoot->ASE_Parse(_Text.data(), int32(_Text.size()));
	return spRoot;
}

// The first node named _pName at any depth below _pNode, or null.
inline CParamNode* Find(CParamNode* _pNode, const char* _pName)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		CParamNode* pChild = _pNode->m_lChildren[i];
		if (pChild->m_Name == _pName)
			return pChild;
		if (CParamNode* pFound = Find(pChild, _pName))
			return pFound;
	}
	return nullptr;
}

// One standard material with a bitmap map.
inline std::string Material(int _i, const char* _pName, const char* _pExtra = "")
{
	return "\t*MATERIAL " + std::to_string(_i) + " {\n\t\t*MATERIAL_NAME \"" + _pName +
		"\"\n\t\t*MATERIAL_CLASS \"Standard\"\n" + _pExtra +
		"\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Map\"\n\t\t\t*MAP_CLASS \"Bitmap\"\n\t\t\t*BITMAP \"" + _pName +
		".tga\"\n\t\t\t*UVW_U_OFFSET 0.0\n\t\t\t*UVW_V_OFFSET 0.0\n\t\t\t*UVW_U_TILING 1.0\n\t\t\t*UVW_V_TILING 1.0\n"
		"\t\t\t*UVW_ANGLE 0.0\n\t\t}\n\t}\n";
}

// A quad of two faces (0, 1, 2) and (0, 2, 3) in the plane z = 0, smoothing group 1,
// material 0, with texture coordinates; _pExtra goes inside the GEOMOBJECT after
// the mesh.
inline std::string Quad(const char* _pName, const char* _pParent = nullptr, const char* _pExtra = "")
{
	std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + std::string(_pName) + "\"\n";
	if (_pParent)
		s += "\t*NODE_PARENT \"" + std::string(_pParent) + "\"\n";
	s += "\t*MESH {\n"
		 "\t\t*TIMEVALUE 0\n"
		 "\t\t*MESH_NUMVERTEX 4\n"
		 "\t\t*MESH_NUMFACES 2\n"
		 "\t\t*MESH_VERTEX_LIST {\n"
		 "\t\t\t*MESH_VERTEX 0 0.0 0.0 0.0\n"
		 "\t\t\t*MESH_VERTEX 1 1.0 0.0 0.0\n"
		 "\t\t\t*MESH_VERTEX 2 1.0 1.0 0.0\n"
		 "\t\t\t*MESH_VERTEX 3 0.0 1.0 0.0\n"
		 "\t\t}\n"
		 "\t\t*MESH_FACE_LIST {\n"
		 "\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n"
		 "\t\t\t*MESH_FACE 1: A: 0 B: 2 C: 3 AB: 0 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n"
		 "\t\t}\n"
		 "\t\t*MESH_NUMTVERTEX 4\n"
		 "\t\t*MESH_TVERTLIST {\n"
		 "\t\t\t*MESH_TVERT 0 0.0 0.0 0.0\n"
		 "\t\t\t*MESH_TVERT 1 1.0 0.0 0.0\n"
		 "\t\t\t*MESH_TVERT 2 1.0 1.0 0.0\n"
		 "\t\t\t*MESH_TVERT 3 0.0 1.0 0.0\n"
		 "\t\t}\n"
		 "\t\t*MESH_NUMTFACES 2\n"
		 "\t\t*MESH_TFACELIST {\n"
		 "\t\t\t*MESH_TFACE 0 0 1 2\n"
		 "\t\t\t*MESH_TFACE 1 0 2 3\n"
		 "\t\t}\n"
		 "\t\t*MESH_NORMALS {\n"
		 "\t\t\t*MESH_FACENORMAL 0 0.0 0.0 1.0\n"
		 "\t\t\t\t*MESH_VERTEXNORMAL 0 0.0 0.0 1.0\n"
		 "\t\t\t*MESH_FACENORMAL 1 0.0 0.0 1.0\n"
		 "\t\t}\n"
		 "\t}\n";
	s += _pExtra;
	s += "\t*MATERIAL_REF 0\n}\n";
	return s;
}

// A scene of one material "Wood" and the quad.
inline std::string QuadScene()
{
	return "*3DSMAX_ASCIIEXPORT 200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n" + Material(0, "Wood") + "}\n" + Quad("Box");
}
// The model file _Path read back in a system of its own (a failed read fails the
// test).
inline TPtr<CTriangleMesh> ReadModelFile(const std::string& _Path)
{
	NTestSupport::CSystemScope System;
	NTestSupport::CSurfaceContextScope Surfaces;
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spMesh->ReadXMD(_Path.c_str()); }), "") << _Path;
	return spMesh;
}

// A converter mesh under a stand-in system, with the system log recorded.
class CMeshFixture : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NTestSupport::CLogCapture m_Log;
	TPtr<CTriangleMesh> m_spMesh = new CTriangleMesh;
};
} // namespace NAseFixture

#endif
