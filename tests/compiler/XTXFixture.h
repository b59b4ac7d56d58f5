// Sources of the XTX and model-step tests: scenes told apart by their triangle counts
// (a quad of 2, a box of 12, the skinned tube of 24), an image file, and a model of
// three chain entries written from them.
#ifndef XTXFIXTURE_H
#define XTXFIXTURE_H

#include "AseFixture.h"
#include "BoneFixture.h"
#include "TestSupport.h"
#include "XMDConv.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"

#include <filesystem>

#include <string>

namespace NXTXFixture
{
// One exported scene file each.
inline void WriteQuad(const std::string& _Path)
{
	NTestSupport::WriteFile(_Path, NAseFixture::QuadScene());
}
inline void WriteBox(const std::string& _Path)
{
	NTestSupport::WriteFile(_Path, "*3DSMAX_ASCIIEXPORT 200\n" + NBoneFixture::MaterialList("Stone") +
		NBoneFixture::BoxObject("Box", nullptr, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0));
}
inline void WriteTube(const std::string& _Path)
{
	NTestSupport::WriteFile(_Path, NBoneFixture::TubeScene());
}

// A Targa image of _w x _h whose pixels vary.
inline void WriteImage(const std::string& _Path, int _w, int _h)
{
	spCImage spImage = NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGB24,
		[](int x, int y) { return CPixel32((x * 8) & 255, (y * 8) & 255, 128, 255); });
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	spImage->Write(CRct(0, 0, 0, 0), _Path.c_str());
}

// Triangles of a model's first cluster.
inline int Triangles(CTriangleMeshCore* _pModel)
{
	return _pModel->m_lspClusters.Len() ? _pModel->m_lspClusters[0]->m_lTriangles.Len() : -1;
}

// Writes quad.ase, tube.ase and box.ase into _Folder and the model _Path made of
// the quad with the tube and the box as its levels of detail (biases 5 and 7), the
// quad's surface with the requirement bits _Requirements. Needs a system (the
// primitive streams read the platform).
inline void WriteThreeLevelModel(const std::string& _Folder, const std::string& _Path, int16 _Requirements = 0)
{
	WriteQuad(_Folder + "/quad.ase");
	WriteTube(_Folder + "/tube.ase");
	WriteBox(_Folder + "/box.ase");
	TPtr<CTriangleMesh> spModel = new CTriangleMesh;
	spModel->ReadASESource((_Folder + "/quad.ase").c_str(), nullptr);
	spModel->CreateOptimizedPrimitives();
	for (const char* pLOD : {"/tube.ase", "/box.ase"})
	{
		TPtr<CTriangleMesh> spLOD = new CTriangleMesh;
		spLOD->ReadASESource((_Folder + pLOD).c_str(), nullptr);
		spLOD->CreateOptimizedPrimitives();
		spModel->m_lspLOD.Add(spLOD);
	}
	spModel->m_lLODBias.Add(5.0f);
	spModel->m_lLODBias.Add(7.0f);
	spModel->m_lspSurfaces[0]->m_Requirements = _Requirements;
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	spModel->WriteXMD(_Path.c_str());
}
} // namespace NXTXFixture

#endif
