# Clips for the tracking evaluation rendered in 3-D, with the exact silhouette of the tracked
# object in every frame. Run by render_clips.sh:
#
#     blender -b --factory-startup -P clips.py -- --clip NAME --out DIR [--samples N] [--list]
#
# writes DIR/frame_NNN.png (the clip, Cycles on the CPU), DIR/mask_NNN.png (the tracked
# object's silhouette: the object alone, flat white emission on black, one sample per pixel at
# the pixel's centre), for clips with something passing in front DIR/occluder_NNN.png (its
# silhouette, made alike), and DIR/clip.txt (part, frame count). The silhouette is the whole
# object's, also where something in front covers it (the layer in front is given to the
# trackers as such). Every scene is built here from primitives and procedural textures; the
# frames are the same for the same Blender and the same arguments (fixed seeds).
#
# The part ("tune" or "held") of every clip is fixed here; the held ones are never tuned on.
import argparse
import math
import os
import random
import sys

import bmesh
import bpy
from mathutils import Vector

CLIPS = {}


def clip(name, part, frames, width=320, height=240):
    def register(build):
        CLIPS[name] = dict(build=build, part=part, frames=frames, width=width, height=height)
        return build
    return register


# ---------------------------------------------------------------------------------------------
# Helpers


def new_scene(c):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = 'CYCLES'
    scene.cycles.device = 'CPU'
    scene.render.resolution_x = c['width']
    scene.render.resolution_y = c['height']
    scene.render.resolution_percentage = 100
    scene.frame_start = 0
    scene.frame_end = c['frames'] - 1
    scene.render.fps = 25
    scene.render.image_settings.file_format = 'PNG'
    scene.render.image_settings.color_mode = 'RGB'
    scene.render.image_settings.color_depth = '8'
    # No date, render time or host name in the files.
    for stamp in dir(scene.render):
        if stamp.startswith('use_stamp'):
            setattr(scene.render, stamp, False)
    scene.view_settings.view_transform = 'Standard'
    scene.view_settings.look = 'None'
    scene.cycles.seed = 0
    scene.cycles.use_animated_seed = True
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.use_denoising = False
    scene.cycles.max_bounces = 3
    scene.cycles.diffuse_bounces = 2
    scene.cycles.glossy_bounces = 1
    scene.cycles.transmission_bounces = 0
    scene.cycles.volume_bounces = 0
    scene.cycles.caustics_reflective = False
    scene.cycles.caustics_refractive = False
    world = bpy.data.worlds.new('world')
    scene.world = world
    world.use_nodes = True
    world.node_tree.nodes['Background'].inputs['Color'].default_value = (0.35, 0.37, 0.4, 1)
    world.node_tree.nodes['Background'].inputs['Strength'].default_value = 0.6
    return scene


def material(name, build):
    """A node material; build(nodes, links, output_socket_for_base_color) wires the colour."""
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes, links = m.node_tree.nodes, m.node_tree.links
    bsdf = nodes['Principled BSDF']
    bsdf.inputs['Roughness'].default_value = 0.6
    bsdf.inputs['Specular'].default_value = 0.3
    build(nodes, links, bsdf)
    return m


def noise_colour(colour_a, colour_b, scale=6.0, detail=4.0, coords='Object', distortion=0.0):
    def build(nodes, links, bsdf):
        tex = nodes.new('ShaderNodeTexNoise')
        tex.inputs['Scale'].default_value = scale
        tex.inputs['Detail'].default_value = detail
        tex.inputs['Distortion'].default_value = distortion
        coord = nodes.new('ShaderNodeTexCoord')
        links.new(coord.outputs[coords], tex.inputs['Vector'])
        ramp = nodes.new('ShaderNodeValToRGB')
        ramp.color_ramp.elements[0].color = colour_a
        ramp.color_ramp.elements[1].color = colour_b
        links.new(tex.outputs['Fac'], ramp.inputs['Fac'])
        links.new(ramp.outputs['Color'], bsdf.inputs['Base Color'])
    return build


def checker_colour(colour_a, colour_b, scale=4.0, coords='Object'):
    def build(nodes, links, bsdf):
        tex = nodes.new('ShaderNodeTexChecker')
        tex.inputs['Scale'].default_value = scale
        tex.inputs['Color1'].default_value = colour_a
        tex.inputs['Color2'].default_value = colour_b
        coord = nodes.new('ShaderNodeTexCoord')
        links.new(coord.outputs[coords], tex.inputs['Vector'])
        links.new(tex.outputs['Color'], bsdf.inputs['Base Color'])
    return build


def brick_colour(colour_a, colour_b, mortar, scale=5.0, coords='Object'):
    def build(nodes, links, bsdf):
        tex = nodes.new('ShaderNodeTexBrick')
        tex.inputs['Scale'].default_value = scale
        tex.inputs['Color1'].default_value = colour_a
        tex.inputs['Color2'].default_value = colour_b
        tex.inputs['Mortar'].default_value = mortar
        coord = nodes.new('ShaderNodeTexCoord')
        links.new(coord.outputs[coords], tex.inputs['Vector'])
        links.new(tex.outputs['Color'], bsdf.inputs['Base Color'])
    return build


def label_colour():
    """A printed can label: bands and a brick pattern in UV space, with a noise smudge."""
    def build(nodes, links, bsdf):
        coord = nodes.new('ShaderNodeTexCoord')
        wave = nodes.new('ShaderNodeTexWave')
        wave.wave_type = 'BANDS'
        wave.bands_direction = 'Y'
        wave.inputs['Scale'].default_value = 2.0
        wave.inputs['Distortion'].default_value = 3.0
        links.new(coord.outputs['UV'], wave.inputs['Vector'])
        brick = nodes.new('ShaderNodeTexBrick')
        brick.inputs['Scale'].default_value = 9.0
        brick.inputs['Color1'].default_value = (0.85, 0.75, 0.1, 1)
        brick.inputs['Color2'].default_value = (0.7, 0.1, 0.05, 1)
        brick.inputs['Mortar'].default_value = (0.95, 0.95, 0.9, 1)
        links.new(coord.outputs['UV'], brick.inputs['Vector'])
        mix = nodes.new('ShaderNodeMixRGB')
        mix.blend_type = 'MULTIPLY'
        mix.inputs['Fac'].default_value = 0.6
        links.new(brick.outputs['Color'], mix.inputs['Color1'])
        links.new(wave.outputs['Color'], mix.inputs['Color2'])
        links.new(mix.outputs['Color'], bsdf.inputs['Base Color'])
    return build


def assign(obj, mat):
    obj.data.materials.clear()
    obj.data.materials.append(mat)


def room(scene, floor=((0.45, 0.35, 0.25, 1), (0.25, 0.18, 0.12, 1)),
         wall=((0.6, 0.6, 0.55, 1), (0.35, 0.3, 0.3, 1), (0.8, 0.8, 0.78, 1)), wall_y=3.5):
    bpy.ops.mesh.primitive_plane_add(size=30, location=(0, 0, 0))
    assign(bpy.context.object, material('floor', noise_colour(floor[0], floor[1], scale=1.5)))
    bpy.ops.mesh.primitive_plane_add(size=30, location=(0, wall_y, 0), rotation=(math.pi / 2, 0, 0))
    assign(bpy.context.object,
           material('wall', brick_colour(wall[0], wall[1], wall[2], scale=0.8)))


def camera(scene, location, target, lens=35.0):
    bpy.ops.object.empty_add(location=target)
    aim = bpy.context.object
    aim.name = 'aim'
    bpy.ops.object.camera_add(location=location)
    cam = bpy.context.object
    cam.data.lens = lens
    track = cam.constraints.new('TRACK_TO')
    track.target = aim
    track.track_axis = 'TRACK_NEGATIVE_Z'
    track.up_axis = 'UP_Y'
    scene.camera = cam
    return cam, aim


def sun(strength=3.0, rotation=(0.7, 0.2, 0.6)):
    bpy.ops.object.light_add(type='SUN', rotation=rotation)
    bpy.context.object.data.energy = strength
    bpy.context.object.data.angle = 0.1
    return bpy.context.object


def key(obj, frame, location=None, rotation=None, scale=None):
    if location is not None:
        obj.location = location
        obj.keyframe_insert('location', frame=frame)
    if rotation is not None:
        obj.rotation_euler = rotation
        obj.keyframe_insert('rotation_euler', frame=frame)
    if scale is not None:
        obj.scale = scale
        obj.keyframe_insert('scale', frame=frame)


def linear(obj):
    if obj.animation_data and obj.animation_data.action:
        for curve in obj.animation_data.action.fcurves:
            for point in curve.keyframe_points:
                point.interpolation = 'LINEAR'


def smooth(obj):
    for p in obj.data.polygons:
        p.use_smooth = True


# ---------------------------------------------------------------------------------------------
# The scenes. Each returns (targets, occluders): the objects whose union is the tracked
# silhouette, and those whose silhouette passes in front of it.


@clip('box-turn', 'held', 40)
def box_turn(scene, frames):
    """A box turns about its vertical axis so that a face hidden at first comes into view."""
    room(scene)
    sun()
    camera(scene, (0.3, -4.2, 2.0), (0, 0, 0.5))
    bpy.ops.mesh.primitive_cube_add(size=1, location=(0, 0, 0.45))
    box = bpy.context.object
    box.scale = (1.3, 0.9, 0.9)
    faces = [material('face0', noise_colour((0.8, 0.2, 0.1, 1), (0.95, 0.6, 0.2, 1), 8)),
             material('face1', brick_colour((0.1, 0.3, 0.7, 1), (0.2, 0.5, 0.9, 1),
                                            (0.9, 0.9, 0.9, 1), 4)),
             material('face2', checker_colour((0.1, 0.6, 0.2, 1), (0.8, 0.9, 0.3, 1), 5)),
             material('face3', noise_colour((0.6, 0.1, 0.5, 1), (0.9, 0.7, 0.9, 1), 10))]
    box.data.materials.clear()
    for m in faces:
        box.data.materials.append(m)
    for p in box.data.polygons:
        n = p.normal
        p.material_index = 0 if n.y < -0.5 else 1 if n.x > 0.5 else 2 if n.z > 0.5 else 3
    for f in range(frames):
        t = f / (frames - 1)
        key(box, f, location=(-0.3 + 0.5 * t, 0.1 * t, 0.45),
            rotation=(0, 0, math.radians(-15 + 80 * t)))
    linear(box)
    return [box], []


@clip('can-approach', 'held', 40)
def can_approach(scene, frames):
    """A can with a printed label turns on its axis while it comes closer."""
    room(scene)
    sun(rotation=(0.9, 0.1, -0.5))
    camera(scene, (0, -4.5, 1.3), (0, 0, 0.7))
    bpy.ops.mesh.primitive_cylinder_add(vertices=48, radius=0.4, depth=1.2,
                                        location=(0, 1.5, 0.6), calc_uvs=True)
    can = bpy.context.object
    smooth(can)
    label = material('label', label_colour())
    lid = material('lid', noise_colour((0.6, 0.6, 0.62, 1), (0.8, 0.8, 0.82, 1), 20))
    lid.node_tree.nodes['Principled BSDF'].inputs['Metallic'].default_value = 0.8
    can.data.materials.clear()
    can.data.materials.append(label)
    can.data.materials.append(lid)
    for p in can.data.polygons:
        p.material_index = 1 if abs(p.normal.z) > 0.5 else 0
        p.use_smooth = abs(p.normal.z) <= 0.5
    for f in range(frames):
        t = f / (frames - 1)
        key(can, f, location=(0.3 - 0.5 * t, 1.5 - 2.2 * t, 0.6),
            rotation=(0, 0, math.radians(150 * t)))
    linear(can)
    return [can], []


@clip('ball-roll', 'tune', 40)
def ball_roll(scene, frames):
    """A checked ball rolls over the floor under a light that moves round it."""
    room(scene)
    scene.world.node_tree.nodes['Background'].inputs['Strength'].default_value = 0.3
    camera(scene, (0, -4.5, 1.6), (0, 0, 0.4))
    radius = 0.45
    bpy.ops.mesh.primitive_uv_sphere_add(segments=48, ring_count=24, radius=radius,
                                         location=(-1.2, 0, radius))
    ball = bpy.context.object
    smooth(ball)
    assign(ball, material('ball', checker_colour((0.9, 0.9, 0.85, 1), (0.1, 0.2, 0.6, 1), 3)))
    bpy.ops.object.light_add(type='POINT', location=(2, -2, 3))
    lamp = bpy.context.object
    lamp.data.energy = 900
    lamp.data.shadow_soft_size = 0.3
    for f in range(frames):
        t = f / (frames - 1)
        x = -1.2 + 2.2 * t
        # Rolling without slipping about the y axis.
        key(ball, f, location=(x, 0, radius), rotation=(0, (x + 1.2) / radius, 0))
        a = 2 * math.pi * t
        key(lamp, f, location=(2.5 * math.cos(a), -1.5 + 2.0 * math.sin(a), 2.5))
    linear(ball)
    return [ball], []


@clip('flag-wave', 'tune', 40)
def flag_wave(scene, frames):
    """A flag on a pole waves: its free end flaps, the edge at the pole stays."""
    room(scene)
    sun()
    camera(scene, (0.4, -4.5, 1.5), (0, 0, 1.2))
    bpy.ops.mesh.primitive_cylinder_add(vertices=16, radius=0.04, depth=2.6,
                                        location=(-1.0, 0, 1.3))
    pole = bpy.context.object
    assign(pole, material('pole', noise_colour((0.3, 0.3, 0.3, 1), (0.5, 0.5, 0.5, 1), 30)))
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=40, y_subdivisions=26, size=1,
                                    location=(0, 0, 0))
    flag = bpy.context.object
    flag.scale = (1.9, 1.2, 1)
    bpy.ops.object.transform_apply(scale=True)
    # Stand it up, its left edge at the pole; turned a little away from the camera so the
    # waves show in the outline.
    flag.location = (-0.05, 0, 1.8)
    flag.rotation_euler = (math.pi / 2, 0, math.radians(-35))
    group = flag.vertex_groups.new(name='free')
    for v in flag.data.vertices:
        group.add([v.index], min(1.0, max(0.0, (v.co.x + 0.95) / 1.9)) ** 1.2, 'REPLACE')
    # The pole at the flag's left edge, in the flag's turned frame.
    bpy.context.view_layer.update()
    edge = flag.matrix_world @ Vector((-0.95, 0, 0))
    pole.location = (edge.x, edge.y, 1.3)
    wave = flag.modifiers.new('wave', 'WAVE')
    wave.use_x = True
    wave.use_y = False
    wave.height = 0.4
    wave.width = 0.8
    wave.speed = 0.06
    wave.start_position_x = -1.0
    wave.vertex_group = 'free'
    wave.time_offset = 0
    wave2 = flag.modifiers.new('wave2', 'WAVE')
    wave2.use_x = False
    wave2.use_y = True
    wave2.height = 0.08
    wave2.width = 0.7
    wave2.speed = 0.04
    wave2.vertex_group = 'free'
    flag.modifiers.new('smooth', 'SUBSURF').levels = 1
    smooth(flag)
    assign(flag, material('flag', brick_colour((0.8, 0.1, 0.1, 1), (0.95, 0.85, 0.2, 1),
                                                 (0.1, 0.2, 0.6, 1), 3, coords='UV')))
    return [flag], []


@clip('arm-bend', 'held', 40)
def arm_bend(scene, frames):
    """An arm bends at the elbow and back, the upper arm moving a little."""
    room(scene)
    sun(rotation=(0.6, -0.3, 0.3))
    camera(scene, (0, -4.5, 1.3), (0.2, 0, 1.1))
    skin = material('skin', noise_colour((0.75, 0.5, 0.38, 1), (0.6, 0.38, 0.28, 1), 12))
    sleeve = material('sleeve', checker_colour((0.15, 0.3, 0.55, 1), (0.25, 0.45, 0.7, 1), 14))
    bpy.ops.object.empty_add(location=(-1.0, 0, 1.0))
    shoulder = bpy.context.object
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.17, depth=1.0,
                                        location=(-0.5, 0, 1.0), rotation=(0, math.pi / 2, 0))
    upper = bpy.context.object
    assign(upper, sleeve)
    bpy.ops.mesh.primitive_uv_sphere_add(segments=32, ring_count=16, radius=0.17,
                                         location=(0, 0, 1.0))
    elbow = bpy.context.object
    assign(elbow, sleeve)
    bpy.ops.object.empty_add(location=(0, 0, 1.0))
    joint = bpy.context.object
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.14, depth=0.9,
                                        location=(0.45, 0, 1.0), rotation=(0, math.pi / 2, 0))
    fore = bpy.context.object
    assign(fore, skin)
    bpy.ops.mesh.primitive_uv_sphere_add(segments=32, ring_count=16, radius=0.16,
                                         location=(0.95, 0, 1.0))
    hand = bpy.context.object
    hand.scale = (1.2, 0.7, 1.0)
    assign(hand, skin)
    for o in (upper, elbow, fore, hand):
        smooth(o)
    for o in (fore, hand):
        o.parent = joint
        o.matrix_parent_inverse = joint.matrix_world.inverted()
    for o in (upper, elbow, joint):
        o.parent = shoulder
        o.matrix_parent_inverse = shoulder.matrix_world.inverted()
    for f in range(frames):
        t = f / (frames - 1)
        bend = math.radians(95) * math.sin(math.pi * t) ** 2
        key(joint, f, rotation=(0, -bend, 0))
        key(shoulder, f, location=(-1.0 + 0.3 * t, 0, 1.0 - 0.1 * math.sin(math.pi * t)),
            rotation=(0, math.radians(10) * math.sin(2 * math.pi * t), 0))
    return [upper, elbow, fore, hand], []


@clip('vase-panel', 'tune', 40)
def vase_panel(scene, frames):
    """A vase turns slowly while a nearer panel slides across it and leaves."""
    room(scene)
    sun(rotation=(0.8, 0.3, 0.9))
    camera(scene, (0, -4.8, 1.4), (0, 0, 0.7))
    profile = [(0.001, 0), (0.3, 0), (0.45, 0.25), (0.48, 0.5), (0.38, 0.85), (0.2, 1.1),
               (0.17, 1.3), (0.26, 1.45)]
    mesh = bpy.data.meshes.new('vase')
    bm = bmesh.new()
    verts = [bm.verts.new((r, 0, z)) for r, z in profile]
    for a, b in zip(verts, verts[1:]):
        bm.edges.new((a, b))
    bmesh.ops.spin(bm, geom=bm.verts[:] + bm.edges[:], axis=(0, 0, 1), cent=(0, 0, 0),
                   steps=40, angle=2 * math.pi, use_duplicate=False)
    bmesh.ops.remove_doubles(bm, verts=bm.verts[:], dist=1e-4)
    bm.to_mesh(mesh)
    bm.free()
    vase = bpy.data.objects.new('vase', mesh)
    scene.collection.objects.link(vase)
    smooth(vase)
    assign(vase, material('glaze', noise_colour((0.1, 0.35, 0.5, 1), (0.5, 0.75, 0.8, 1), 7,
                                                distortion=2.0)))
    bpy.ops.mesh.primitive_cube_add(size=1)
    panel = bpy.context.object
    panel.scale = (0.45, 0.05, 2.4)
    assign(panel, material('wood', noise_colour((0.55, 0.35, 0.15, 1), (0.35, 0.2, 0.08, 1), 4,
                                                distortion=6.0)))
    for f in range(frames):
        t = f / (frames - 1)
        key(vase, f, location=(0.1 * t, 0, 0), rotation=(0, 0, math.radians(40 * t)))
        key(panel, f, location=(-1.6 + 3.2 * t, -1.2, 1.1))
    linear(vase)
    linear(panel)
    return [vase], [panel]


@clip('pale-blur-shake', 'held', 40)
def pale_blur_shake(scene, frames):
    """A pale object on a pale ground, seen by a shaking camera with motion blur."""
    room(scene, floor=((0.75, 0.72, 0.66, 1), (0.7, 0.67, 0.62, 1)),
         wall=((0.78, 0.76, 0.72, 1), (0.74, 0.72, 0.69, 1), (0.8, 0.78, 0.75, 1)))
    sun(strength=2.0)
    scene.render.use_motion_blur = True
    scene.render.motion_blur_shutter = 0.9
    cam, aim = camera(scene, (0, -4.2, 1.5), (0, 0, 0.4))
    bpy.ops.mesh.primitive_cube_add(size=1, location=(0, 0, 0.3))
    soap = bpy.context.object
    soap.scale = (0.9, 0.55, 0.4)
    bevel = soap.modifiers.new('bevel', 'BEVEL')
    bevel.width = 0.15
    bevel.segments = 4
    smooth(soap)
    assign(soap, material('soap', noise_colour((0.82, 0.78, 0.7, 1), (0.86, 0.82, 0.74, 1), 5)))
    shake = random.Random(7)
    for f in range(frames):
        t = f / (frames - 1)
        key(soap, f, location=(-0.7 + 1.4 * t, 0.3 * math.sin(3 * t), 0.2),
            rotation=(0, 0, math.radians(35 * t)))
        j = Vector((shake.gauss(0, 0.05), shake.gauss(0, 0.03), shake.gauss(0, 0.05)))
        key(cam, f, location=Vector((0, -4.2, 1.5)) + j)
        key(aim, f, location=Vector((0, 0, 0.4)) + 0.6 * j
            + Vector((shake.gauss(0, 0.02), 0, shake.gauss(0, 0.02))))
    linear(soap)
    return [soap], []


@clip('star-spin-720', 'held', 30, 1280, 720)
def star_spin(scene, frames):
    """A star spins about an axis in its plane, so it turns edge-on and back, at 1280 x 720."""
    room(scene)
    sun()
    camera(scene, (0, -4.5, 1.4), (0, 0, 1.0))
    mesh = bpy.data.meshes.new('star')
    bm = bmesh.new()
    outline = []
    for k in range(10):
        r = 0.8 if k % 2 == 0 else 0.35
        a = math.pi / 2 + k * math.pi / 5
        outline.append(bm.verts.new((r * math.cos(a), 0, r * math.sin(a))))
    face = bm.faces.new(outline)
    extruded = bmesh.ops.extrude_face_region(bm, geom=[face])
    bmesh.ops.translate(bm, vec=(0, 0.12, 0),
                        verts=[v for v in extruded['geom'] if isinstance(v, bmesh.types.BMVert)])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces[:])
    bm.to_mesh(mesh)
    bm.free()
    star = bpy.data.objects.new('star', mesh)
    scene.collection.objects.link(star)
    assign(star, material('star', noise_colour((0.9, 0.7, 0.1, 1), (0.95, 0.3, 0.05, 1), 6)))
    for f in range(frames):
        t = f / (frames - 1)
        key(star, f, location=(-0.4 + 0.8 * t, 0, 1.0),
            rotation=(0, math.radians(20 * t), math.radians(150 * t)))
    linear(star)
    return [star], []


# ---------------------------------------------------------------------------------------------
# Rendering


def mask_pass(scene, shown, folder, prefix):
    """Renders the objects `shown` alone, flat white on black, one centred sample a pixel."""
    white = bpy.data.materials.get('mask-white')
    if white is None:
        white = bpy.data.materials.new('mask-white')
        white.use_nodes = True
        nodes = white.node_tree.nodes
        nodes.remove(nodes['Principled BSDF'])
        emission = nodes.new('ShaderNodeEmission')
        emission.inputs['Color'].default_value = (1, 1, 1, 1)
        emission.inputs['Strength'].default_value = 1.0
        white.node_tree.links.new(emission.outputs[0], nodes['Material Output'].inputs[0])
    hidden = {}
    for o in scene.objects:
        hidden[o.name] = o.hide_render
        if o.type in ('MESH', 'CURVE', 'SURFACE', 'META', 'FONT'):
            o.hide_render = o not in shown
    saved = (scene.cycles.samples, scene.cycles.filter_width, scene.render.use_motion_blur,
             scene.view_layers[0].material_override,
             tuple(scene.world.node_tree.nodes['Background'].inputs['Strength'].default_value
                   for _ in [0]))
    scene.cycles.samples = 1
    scene.cycles.filter_width = 0.01
    scene.render.use_motion_blur = False
    scene.view_layers[0].material_override = white
    scene.world.node_tree.nodes['Background'].inputs['Strength'].default_value = 0.0
    scene.render.filepath = os.path.join(folder, prefix + '###')
    bpy.ops.render.render(animation=True)
    scene.cycles.samples, scene.cycles.filter_width, scene.render.use_motion_blur = saved[:3]
    scene.view_layers[0].material_override = saved[3]
    scene.world.node_tree.nodes['Background'].inputs['Strength'].default_value = saved[4][0]
    for o in scene.objects:
        o.hide_render = hidden[o.name]


def main():
    argv = sys.argv[sys.argv.index('--') + 1:] if '--' in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument('--clip')
    parser.add_argument('--out')
    parser.add_argument('--samples', type=int, default=16)
    parser.add_argument('--threads', type=int, default=4)
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args(argv)
    if args.list:
        for name, c in CLIPS.items():
            print('clip %s %s %d' % (name, c['part'], c['frames']))
        return
    c = CLIPS[args.clip]
    folder = os.path.abspath(args.out)
    os.makedirs(folder, exist_ok=True)
    scene = new_scene(c)
    scene.render.threads_mode = 'FIXED'
    scene.render.threads = args.threads
    targets, occluders = c['build'](scene, c['frames'])
    scene.cycles.samples = args.samples
    scene.render.filepath = os.path.join(folder, 'frame_###')
    bpy.ops.render.render(animation=True)
    mask_pass(scene, targets, folder, 'mask_')
    if occluders:
        mask_pass(scene, occluders, folder, 'occluder_')
    with open(os.path.join(folder, 'clip.txt'), 'w') as f:
        f.write('part %s\nframes %d\nbudget 40\n' % (c['part'], c['frames']))


main()
