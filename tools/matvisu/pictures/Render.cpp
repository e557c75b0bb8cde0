#include "pictures/Render.h"

#include <cstdlib>

#include <algorithm>
#include <cmath>

#include <AIS_InteractiveContext.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Graphic3d_Camera.hxx>
#include <Image_AlienPixMap.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Poly_Triangulation.hxx>
#include <Prs3d_Drawer.hxx>
#include <Prs3d_LineAspect.hxx>
#include <Quantity_Color.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_AISObject.hxx>
#include <Xw_Window.hxx>

#include "pictures/ShownDocument.h"

namespace matvisu {
namespace {

const char *const kNoDisplay = "matvisu render: no X display to draw with; on a machine "
                               "without one, run it as: xvfb-run -a matvisu render ...";

// Brighter than the default, so that colours stay close to their value.
constexpr float kSunIntensity = 2.5f;
constexpr double kMargin = 0.04; // of the picture's larger side

// The offscreen view and what it needs alive: a view points at its viewer
// without holding it.
struct Scene {
  Handle(V3d_Viewer) viewer;
  Handle(V3d_View) view;
  Handle(AIS_InteractiveContext) context;
};

// False when `display` offers no OpenGL; may throw Standard_Failure then.
bool MakeScene(const Handle(Aspect_DisplayConnection) & display,
               const PictureSettings &settings, Scene &scene) {
  Handle(OpenGl_GraphicDriver) driver = new OpenGl_GraphicDriver(display, false);
  // Pictures are read back from an offscreen buffer: no window is shown.
  driver->ChangeOptions().buffersNoSwap = true;
  if (!driver->InitContext())
    return false;
  scene.viewer = new V3d_Viewer(driver);
  // As the page lights it: a lamp that follows the eye from its upper left,
  // so that the faces any view shows get different shades.
  Handle(V3d_DirectionalLight) sun = new V3d_DirectionalLight(gp_Dir(1.0, -1.5, -2.0));
  sun->SetHeadlight(true);
  sun->SetIntensity(kSunIntensity);
  scene.viewer->AddLight(new V3d_AmbientLight());
  scene.viewer->AddLight(sun);
  scene.viewer->SetLightOn();
  Handle(Xw_Window) window =
      new Xw_Window(display, "matvisu", 0, 0, settings.width, settings.height);
  window->SetVirtual(true);
  scene.view = scene.viewer->CreateView();
  scene.view->SetWindow(window);
  scene.view->SetBackgroundColor(ColourOf(settings.background));
  if (settings.unlit)
    scene.view->SetShadingModel(Graphic3d_TypeOfShadingModel_Unlit);
  scene.context = new AIS_InteractiveContext(scene.viewer);
  return true;
}

// Fits the view to the mesh's nodes rather than to their bounding box, whose
// corners an isometric view shows as empty space.
void FitNodes(const Handle(V3d_View) & view, const TopoDS_Shape &shape) {
  const Handle(Graphic3d_Camera) &camera = view->Camera();
  const gp_Pnt centre = camera->ConvertWorld2View(camera->Center());
  double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) &mesh =
        BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
    for (Standard_Integer node = 1; !mesh.IsNull() && node <= mesh->NbNodes(); ++node) {
      const gp_Pnt seen = camera->ConvertWorld2View(
          mesh->Node(node).Transformed(location.Transformation()));
      for (int axis = 0; axis < 2; ++axis) {
        low[axis] = std::min(low[axis], seen.Coord(axis + 1) - centre.Coord(axis + 1));
        high[axis] = std::max(high[axis], seen.Coord(axis + 1) - centre.Coord(axis + 1));
      }
    }
  }
  if (low[0] > high[0])
    return;
  const double margin = kMargin * std::max(high[0] - low[0], high[1] - low[1]);
  view->FitAll(low[0] - margin, low[1] - margin, high[0] + margin, high[1] + margin);
}

V3d_TypeOfOrientation OrientationOf(Viewpoint viewpoint) {
  switch (viewpoint) {
  case Viewpoint::Front:
    return V3d_Yneg;
  case Viewpoint::Back:
    return V3d_Ypos;
  case Viewpoint::Top:
    return V3d_Zpos;
  case Viewpoint::Bottom:
    return V3d_Zneg;
  case Viewpoint::Left:
    return V3d_Xneg;
  case Viewpoint::Right:
    return V3d_Xpos;
  case Viewpoint::Iso:
    break;
  }
  return V3d_XposYnegZpos;
}

// The boundaries of faces where they meet at an angle (no smoother than
// C0): a cylinder's seam is left out, as the page leaves it out.
void DrawSharpEdges(const Handle(XCAFPrs_AISObject) & shown) {
  const Handle(Prs3d_Drawer) &drawer = shown->Attributes();
  drawer->SetFaceBoundaryDraw(true);
  drawer->SetFaceBoundaryUpperContinuity(GeomAbs_C0);
  drawer->SetFaceBoundaryAspect(new Prs3d_LineAspect(
      Quantity_Color(0.125, 0.125, 0.125, Quantity_TOC_sRGB), Aspect_TOL_SOLID, 1.0));
}

void Show(const Handle(TDocStd_Document) & document, const PictureSettings &settings,
          const Scene &scene) {
  TDF_LabelSequence roots;
  XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetFreeShapes(roots);
  for (const TDF_Label &root : roots) {
    Handle(XCAFPrs_AISObject) shown = new XCAFPrs_AISObject(root);
    // Matte: a lit face shows its colour, not a highlight.
    shown->SetMaterial(Graphic3d_MaterialAspect(Graphic3d_NameOfMaterial_Plastered));
    if (settings.edges)
      DrawSharpEdges(shown);
    scene.context->Display(shown, AIS_Shaded, -1, false);
  }
  scene.view->SetProj(OrientationOf(settings.viewpoint));
  scene.view->FitAll(kMargin, false);
  TopoDS_Compound all;
  BRep_Builder builder;
  builder.MakeCompound(all);
  for (const TDF_Label &root : roots)
    builder.Add(all, XCAFDoc_ShapeTool::GetShape(root));
  FitNodes(scene.view, all);
  scene.view->ZFitAll();
}

// The connection to the X display, or null with `error`.
Handle(Aspect_DisplayConnection) ConnectDisplay(std::string &error) {
  const char *name = std::getenv("DISPLAY");
  if (name && *name) {
    try {
      return new Aspect_DisplayConnection();
    } catch (const Standard_Failure &failure) {
      error = std::string(kNoDisplay) + " (" + failure.GetMessageString() + ")";
      return nullptr;
    }
  }
  error = kNoDisplay;
  return nullptr;
}

bool Draw(const Handle(TDocStd_Document) & document, const PictureSettings &settings,
          Image_AlienPixMap &picture, std::string &error) {
  const Handle(Aspect_DisplayConnection) display = ConnectDisplay(error);
  if (display.IsNull())
    return false;
  const std::string noOpenGl = std::string("matvisu render: the X display ") +
                               std::getenv("DISPLAY") +
                               " offers no OpenGL (GLX) to draw with; run it as: "
                               "xvfb-run -a matvisu render ...";
  try {
    Scene scene;
    if (!MakeScene(display, settings, scene)) {
      error = noOpenGl;
      return false;
    }
    Show(document, settings, scene);
    if (!scene.view->ToPixMap(picture, settings.width, settings.height)) {
      error = "matvisu render: the offscreen view could not be drawn";
      return false;
    }
    return true;
  } catch (const Standard_Failure &failure) {
    error = noOpenGl + " (" + failure.GetMessageString() + ")";
    return false;
  }
}

} // namespace

bool RenderPicture(const Handle(TDocStd_Document) & document,
                   const PictureSettings &settings, const std::string &fileName,
                   std::string &error) {
  Image_AlienPixMap picture;
  if (!Draw(document, settings, picture, error))
    return false;
  if (!picture.Save(fileName.c_str())) {
    error = CannotWrite(fileName, "(its extension names the format: .png)");
    return false;
  }
  return true;
}

} // namespace matvisu
